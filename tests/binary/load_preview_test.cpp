// fltLoad for formats 63 and 64: the preview sibling loads its section through the window, on
// the dispatcher's own handle.
#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

// Passed in as userData and expected back in the row callback.
constexpr uintptr_t kUserData = 0xABCD;

// answer is used twice, as the result scripted for the sibling and as the result expected from
// fltLoad, since the dispatcher must not translate it.
struct PreviewCase {
    const char* name;
    int32_t format;
    bool overwriteMagic;
    bool tiffOffsetZero;
    int32_t answer;
};

const PreviewCase kPreviewCases[] = {
    {"tiff", FMT_EPS_TIFF_PREVIEW, false, false, RC_OK},
    {"wmf", FMT_EPS_WMF_PREVIEW, false, false, RC_OK},
    {"tiff result passed on", FMT_EPS_TIFF_PREVIEW, false, false, -42},
    {"wmf refusal passed on", FMT_EPS_WMF_PREVIEW, false, false, RC_FAILURE},
    {"magic not checked again", FMT_EPS_TIFF_PREVIEW, true, false, RC_OK},
    {"tiff offset 0: window at the start", FMT_EPS_TIFF_PREVIEW, false, true, RC_OK},
};

using BinaryPreviewLoad = BinaryTest;

TEST_F(BinaryPreviewLoad, SiblingLoadsItsSectionThroughTheWindow) {
    const std::string path = scratchDir("preview") + "/file.eps";
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    for (const PreviewCase& c : kPreviewCases) {
        SCOPED_TRACE(c.name);
        doubleControlReset();
        // The module stays loaded for all cases, and so the row record is cleared by hand to let
        // each case expect exactly one call.
        rowSeen() = RowSeen{};
        std::string file = binaryEps({postScriptSection(), wmfSection(), tiffSection()});
        if (c.overwriteMagic)
            file[0] = 'X';
        if (c.tiffOffsetZero)
            setHeaderField(file, kTiffOffset, 0);
        writeBytes(path, file);
        const HeaderField offsetField = c.format == FMT_EPS_TIFF_PREVIEW ? kTiffOffset : kWmfOffset;
        // Index of the sibling in charge: 1 for TIFF, 2 for WMF.
        const int32_t index = c.format == FMT_EPS_TIFF_PREVIEW ? 1 : 2;
        const uint32_t offset = headerField(file, offsetField);
        // In the header each length field lies four bytes after its offset field, which is why
        // adding 4 to the offset's position gives the length.
        const uint32_t length = headerField(file, static_cast<HeaderField>(offsetField + 4));
        // Cut out after the header was altered. With the TIFF offset at 0 the expected bytes are
        // therefore the file's own first bytes, the header included.
        const std::string section = file.substr(offset, length);

        // Opened by name, the sibling is at the section's start; it then measures the section,
        // goes back, reads, closes, reads again and hands over one row.
        DoubleScript& script = sibling(index).script;
        script.loadResult = c.answer;
        script.seekCount = 3;
        // A move of 0 from the current position only reports where the sibling is; the expected
        // answers are 0, the section's length and 0, all counted from the section's start.
        script.seeks[0] = {0, KERNEL_SEEK_CUR};
        script.seeks[1] = {0, KERNEL_SEEK_END};
        script.seeks[2] = {0, KERNEL_SEEK_SET};
        script.readCount = 8;
        script.readAfterClose = 4;
        script.deliverRow = 1;

        FileInfoRecord info{};
        info.format = c.format;
        BitmapRecord bitmap{};
        const std::u16string name = wide(path);
        FilterLoadParams params{name.c_str(), &bitmap, recordRow, kUserData, 4096, &info, nullptr};
        // Cleared just before the call, so that the open and close counts below belong to this
        // load alone.
        markerLog().clear();
        startTrace();
        const int32_t result = module.fltLoad(&params);
        const std::vector<std::string> events = stopTrace();

        EXPECT_EQ(result, c.answer);
        const DoubleRecord& seen = sibling(index).record;
        ASSERT_EQ(seen.loadCalls, 1);
        // 3 - index is the other preview sibling: 2 for TIFF, 1 for WMF.
        EXPECT_EQ(sibling(3 - index).record.loadCalls, 0);
        // Unlike the PostScript load, the caller's own block is handed on, not a copy, because the
        // file name stays the same.
        EXPECT_EQ(seen.loadParamsAddress, &params);
        EXPECT_EQ(narrow(seen.nameOpened), path);
        EXPECT_EQ(seen.fileInfoAtLoad.format, c.format);

        // The sibling's open gave the dispatcher's handle, positioned on the section.
        ASSERT_EQ(countOf(events, "open "), 2);
        EXPECT_EQ(events[0], "open " + std::to_string(seen.handle));
        EXPECT_EQ(countOf(events, "open " + std::to_string(seen.handle)), 2);
        EXPECT_EQ(seen.seekResults[0], 0);
        EXPECT_EQ(seen.seekResults[1], static_cast<int32_t>(length));
        EXPECT_EQ(seen.seekResults[2], 0);
        // Fatal on failure, because the next line takes 8 bytes from the buffer.
        ASSERT_EQ(seen.bytesRead, 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.bytes), 8), section.substr(0, 8));

        // Its close left the handle open; the dispatcher closed it once, for real.
        EXPECT_EQ(seen.closeResult, 0);
        EXPECT_EQ(seen.readAfterCloseResult, 4);
        EXPECT_EQ(seen.openHandlesAfterClose, 1);
        EXPECT_EQ(countOf(markerLog(), "close "), 1);
        EXPECT_EQ(countOf(markerLog(), "open "), 1);

        // Rows go to the caller's callback with the caller's pointers.
        EXPECT_EQ(seen.rowResult, RC_OK);
        EXPECT_EQ(rowSeen().calls, 1);
        EXPECT_EQ(rowSeen().bitmap, &bitmap);
        EXPECT_EQ(rowSeen().fileInfo, &info);
        EXPECT_EQ(rowSeen().userData, kUserData);

        // The sibling ran with operations other than those in force now, after the call.
        EXPECT_NE(seen.openInForce, operationsInForce().open);
        EXPECT_NE(seen.closeInForce, operationsInForce().close);
        expectClean(c.name);
    }
}

// dir picks the fixture folder with the siblings, and file picks what is on disk; "missing" writes
// nothing.
struct PreviewFailure {
    const char* name;
    const char* dir;
    const char* file; // "missing", "short" or "good"
    bool nullName;
    int32_t result;
};

const PreviewFailure kPreviewFailures[] = {
    {"no file name", "doubles", "good", true, RC_BAD_PARAMETER},
    {"file cannot be opened", "doubles", "missing", false, RC_OPEN_FAILED},
    {"header shorter than 30 bytes", "doubles", "short", false, RC_READ_FAILED},
    {"sibling without fltLoad", "doubles-noload", "good", false, RC_FAILURE},
};

TEST_F(BinaryPreviewLoad, FailuresReachNoSiblingAndReleaseEverything) {
    const std::string dir = scratchDir("preview-failures");
    for (const PreviewFailure& c : kPreviewFailures) {
        SCOPED_TRACE(c.name);
        doubleControlReset();
        const std::string path = dir + "/file.eps";
        // The round before may have left a good file under the same name, which would spoil the
        // "missing" case.
        std::remove(path.c_str());
        const std::string file = binaryEps({"", "", tiffSection()});
        // Compared as std::string, since == on two char pointers would compare addresses and not
        // text.
        if (std::string(c.file) == "good")
            writeBytes(path, file);
        else if (std::string(c.file) == "short")
            writeBytes(path, file.substr(0, 29));
        LoadedModule module(fixtureDir(c.dir) + "/" + moduleFileName());
        ASSERT_TRUE(module.ok());

        FileInfoRecord info{};
        info.format = FMT_EPS_TIFF_PREVIEW;
        const std::u16string name = wide(path);
        // In the nullName case the file on disk is good, so the refusal can come only from the
        // absent name. Bitmap and user data stay empty because no row is expected.
        FilterLoadParams params{
            c.nullName ? nullptr : name.c_str(), nullptr, recordRow, 0, 4096, &info, nullptr};
        startTrace();
        EXPECT_EQ(module.fltLoad(&params), c.result);
        const std::vector<std::string> events = stopTrace();
        // No exchange of operations at all: even with a good header, a sibling lacking fltLoad
        // must be noticed before the window is put in place.
        EXPECT_EQ(countOf(events, "redirect"), 0);
        EXPECT_EQ(sibling(1).record.loadCalls, 0);
        expectClean(c.name);
    }
}

} // namespace
} // namespace binary_test
