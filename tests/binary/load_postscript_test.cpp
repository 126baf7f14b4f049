// fltLoad for format 300: the PostScript section goes to the PostScript sibling through a
// temporary file that holds the section alone and is gone afterwards, on every path.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

// Recognisable value that has to reach both the sibling's parameter block and the row callback
// unaltered.
constexpr uintptr_t kUserData = 0x7777;

// A PostScript section of a few kilobytes, so that it is not one of the short samples.
std::string largePostScript() {
    // The loop is bounded by the size of the text, not by i: lines such as "5 15 lineto" are added
    // until at least 3000 bytes are there, and the closing showpage comes on top.
    std::string text = postScriptSection();
    for (int i = 0; text.size() < 3000; ++i)
        text += std::to_string(i) + " " + std::to_string(i * 3) + " lineto\n";
    return text + "showpage\n";
}

// A path without a slash comes back whole from both helpers: rfind gives npos, which substr takes
// here as "to the end", and npos + 1 wraps to 0 in baseNameOf.
std::string directoryOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}
std::string baseNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Fixture with one good three-section file and a parameter block ready for fltLoad. params_ points
// into the other members, so name_ must not be reassigned after SetUp, or fileName would dangle.
class BinaryPostScriptLoad : public BinaryTest {
  protected:
    void SetUp() override {
        BinaryTest::SetUp();
        dir_ = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The temporary directory is kept apart from file.eps, so that an empty listing of tmp_
        // means the temporary file is gone.
        tmp_ = dir_ + "/tmp";
        mkdir(tmp_.c_str(), 0700);
        path_ = dir_ + "/file.eps";
        file_ = binaryEps({largePostScript(), wmfSection(), tiffSection()});
        writeBytes(path_, file_);
        name_ = wide(path_);
        info_ = FileInfoRecord{};
        info_.format = FMT_EPS_POSTSCRIPT;
        params_ = FilterLoadParams{name_.c_str(), &bitmap_, recordRow, kUserData,
                                   1234,          &info_,   &options_};
    }

    std::string dir_, tmp_, path_, file_;
    std::u16string name_;
    FileInfoRecord info_{};
    BitmapRecord bitmap_{};
    LoadOptions options_{};
    FilterLoadParams params_{};
};

TEST_F(BinaryPostScriptLoad, SiblingReadsExactlyTheSectionFromAnOwnerOnlyTemporaryFile) {
    ScopedTmpdir tmpdir(tmp_.c_str());
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    DoubleScript& script = sibling(0).script;
    script.readCount = DOUBLE_READ_TO_END;
    script.deliverRow = 1;
    script.loadResult = 5;
    // Taken before the call, so that the memcmp below shows a change to any field of the caller's
    // block.
    const FilterLoadParams before = params_;

    EXPECT_EQ(module.fltLoad(&params_), 5) << "the sibling's result is passed on";

    const DoubleRecord& seen = sibling(0).record;
    ASSERT_EQ(seen.loadCalls, 1);
    const std::string tempName = narrow(seen.nameOpened);
    EXPECT_EQ(directoryOf(tempName), tmp_);
    // rfind with start position 0 can match only at the front, so this is a prefix test.
    EXPECT_EQ(baseNameOf(tempName).rfind("eps", 0), 0u) << tempName;
    EXPECT_EQ(seen.fileMode, 0600);
    // The string is built with an explicit length, so zero bytes count, and a sibling that could
    // read on into the WMF or TIFF section would show up as a longer string.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(seen.bytes), static_cast<size_t>(seen.bytesRead)),
        sectionOf(file_, kPostScriptOffset));
    EXPECT_FALSE(exists(tempName));
    EXPECT_TRUE(entriesOf(tmp_).empty());

    // A copy of the whole block, naming the temporary file; the caller's block unchanged.
    EXPECT_NE(seen.loadParamsAddress, &params_);
    EXPECT_EQ(seen.loadParams.bitmap, &bitmap_);
    EXPECT_EQ(seen.loadParams.rowCallback, &recordRow);
    EXPECT_EQ(seen.loadParams.userData, kUserData);
    EXPECT_EQ(seen.loadParams.bufferSize, 1234);
    EXPECT_EQ(seen.loadParams.fileInfo, &info_);
    EXPECT_EQ(seen.loadParams.loadOptions, &options_);
    EXPECT_EQ(seen.fileInfoAtLoad.format, FMT_EPS_POSTSCRIPT);
    EXPECT_EQ(std::memcmp(&before, &params_, sizeof before), 0);
    EXPECT_EQ(rowSeen().calls, 1);
    EXPECT_EQ(rowSeen().bitmap, &bitmap_);
    EXPECT_EQ(rowSeen().userData, kUserData);

    // No window: the sibling opens its file through the operations the caller had in force.
    EXPECT_EQ(seen.openInForce, operationsInForce().open);
    EXPECT_EQ(seen.openDataInForce, kMarkerData);
}

TEST_F(BinaryPostScriptLoad, WithoutTmpdirTheFileLiesInSlashTmp) {
    ScopedTmpdir tmpdir(nullptr);
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    sibling(0).script.readCount = 16;
    EXPECT_EQ(module.fltLoad(&params_), RC_OK);
    const std::string tempName = narrow(sibling(0).record.nameOpened);
    EXPECT_EQ(tempName.rfind("/tmp/eps", 0), 0u) << tempName;
    // The one name is checked, not the whole directory, because other programs put files in /tmp
    // too.
    EXPECT_FALSE(exists(tempName));
}

// One disturbance per value. They act in four places: the bytes of the EPS file, the temporary
// directory's name, the kernel's test hooks, or the sibling's scripted answer.
enum class Setup {
    none,
    siblingFails,
    shortWrite,
    tempOpenFails,
    shortSectionRead,
    pastEndByOne,
    hostileLength,
    shortHeader,
    lengthZero,
    noMagic,
    tmpdirMissing,
    tmpdirTooLong,
};

// dir names the fixture folder the module is loaded from and so decides which siblings it finds;
// result is what fltLoad must return.
struct PostScriptPath {
    const char* name;
    const char* dir;
    Setup setup;
    int32_t result;
    bool siblingCalled;
};

// The -3 of "sibling fails" has to agree with the loadResult set in the loop. The rows with a
// missing or incomplete sibling still expect the module itself to load.
const PostScriptPath kPaths[] = {
    {"success", "doubles", Setup::none, RC_OK, true},
    {"sibling missing", "doubles-missing", Setup::none, RC_FAILURE, false},
    {"sibling without fltLoad", "doubles-noload", Setup::none, RC_FAILURE, false},
    {"sibling fails", "doubles", Setup::siblingFails, -3, true},
    {"short write", "doubles", Setup::shortWrite, RC_WRITE_FAILED, false},
    {"temporary file cannot be opened", "doubles", Setup::tempOpenFails, RC_CREATE_FAILED, false},
    {"short read of the section", "doubles", Setup::shortSectionRead, RC_READ_FAILED, false},
    {"section one byte past the end", "doubles", Setup::pastEndByOne, RC_READ_FAILED, false},
    {"60-byte file claiming 4 GB", "doubles", Setup::hostileLength, RC_READ_FAILED, false},
    {"header shorter than 30 bytes", "doubles", Setup::shortHeader, RC_READ_FAILED, false},
    {"postscript length 0", "doubles", Setup::lengthZero, RC_BAD_FORMAT, false},
    {"no magic", "doubles", Setup::noMagic, RC_BAD_FORMAT, false},
    {"temporary directory missing", "doubles", Setup::tmpdirMissing, RC_CREATE_FAILED, false},
    {"temporary directory too long", "doubles", Setup::tmpdirTooLong, RC_CREATE_FAILED, false},
};

TEST_F(BinaryPostScriptLoad, TemporaryFileIsGoneOnEveryPath) {
    for (const PostScriptPath& c : kPaths) {
        SCOPED_TRACE(c.name);
        doubleControlReset();
        // Each round changes copies. file_ stays intact and later supplies the true section length
        // for the allocation check.
        std::string file = file_;
        std::string tmpdirValue = tmp_;
        switch (c.setup) {
        case Setup::pastEndByOne:
            // The length grows by one and the file ends where the section really ended. With
            // offset 30 and length 3100, the header then claims 3101 bytes, up to 3131, while the
            // file has 3130.
            setHeaderField(file, kPostScriptLength, headerField(file, kPostScriptLength) + 1);
            file.resize(headerField(file, kPostScriptOffset) +
                        headerField(file, kPostScriptLength) - 1);
            break;
        case Setup::hostileLength:
            // A 30-byte section makes the file 60 bytes long. With the section at offset 30, a
            // 32-bit sum of offset and length would wrap to 29 and seem to lie inside the file, so
            // the bounds check must not be fooled by it.
            file = binaryEps({postScriptSection().substr(0, 30), "", ""});
            setHeaderField(file, kPostScriptLength, 0xFFFFFFFF);
            break;
        case Setup::shortHeader:
            // One byte less than the 30-byte header.
            file.resize(29);
            break;
        case Setup::lengthZero:
            setHeaderField(file, kPostScriptLength, 0);
            break;
        case Setup::noMagic:
            file[0] = '%';
            break;
        case Setup::tmpdirMissing:
            tmpdirValue = dir_ + "/no-such-directory";
            break;
        case Setup::tmpdirTooLong:
            // This directory is not created either; the overlong name must end in the same result
            // as a missing directory.
            tmpdirValue = tmp_ + "/" + std::string(300, 'd');
            break;
        default:
            break;
        }
        writeBytes(path_, file);
        if (c.setup == Setup::hostileLength) {
            ASSERT_EQ(file.size(), 60u);
        }
        ScopedTmpdir tmpdir(tmpdirValue.c_str());
        LoadedModule module(fixtureDir(c.dir) + "/" + moduleFileName());
        ASSERT_TRUE(module.ok());
        sibling(0).script.readCount = DOUBLE_READ_TO_END;
        sibling(0).script.loadResult = c.setup == Setup::siblingFails ? -3 : RC_OK;

        // The hooks are reset after the file is written and the module loaded, so that the counts
        // below start with fltLoad. Open 1 is the EPS file and open 2 the temporary one; read 1 is
        // the header and read 2 the section.
        kernelTestReset();
        if (c.setup == Setup::shortWrite)
            kernelTestShortWrite(1);
        if (c.setup == Setup::tempOpenFails)
            kernelTestFailOpen(2);
        if (c.setup == Setup::shortSectionRead)
            kernelTestShortRead(2);
        startTrace();
        EXPECT_EQ(module.fltLoad(&params_), c.result);
        const std::vector<std::string> events = stopTrace();

        EXPECT_EQ(sibling(0).record.loadCalls, c.siblingCalled ? 1 : 0);
        // bytesRead equal to the header's length shows that the temporary file held the complete
        // section when the sibling read it.
        if (c.siblingCalled) {
            EXPECT_EQ(directoryOf(narrow(sibling(0).record.nameOpened)), tmp_);
            EXPECT_EQ(sibling(0).record.bytesRead,
                      static_cast<int32_t>(headerField(file, kPostScriptLength)));
        }
        EXPECT_TRUE(entriesOf(tmp_).empty()) << "temporary file left behind";
        // Only the name buffer and, once the section is known to be in the file, the
        // section buffer are ever asked for.
        for (const std::string& event : events) {
            if (event.rfind("alloc ", 0) == 0) {
                // The length comes from file_, not from the altered copy: a buffer sized from a
                // false length, one byte too long or 4 GB, would fail here.
                EXPECT_TRUE(event == "alloc 10000" ||
                            event ==
                                "alloc " + std::to_string(headerField(file_, kPostScriptLength)))
                    << event;
            }
        }
        // No window for the PostScript sibling: the only exchanges are the double's own two,
        // with which it looks at the operations in force.
        EXPECT_EQ(countOf(events, "redirect"), c.siblingCalled ? 2 : 0);
        if (c.siblingCalled) {
            EXPECT_EQ(sibling(0).record.openDataInForce, kMarkerData);
        }
        expectClean(c.name);
    }
}

TEST_F(BinaryPostScriptLoad, EveryAllocationFailingInTurn) {
    ScopedTmpdir tmpdir(tmp_.c_str());
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    // A run without faults counts the allocations first; the loop then fails number 1 and number 2
    // in turn.
    kernelTestReset();
    ASSERT_EQ(module.fltLoad(&params_), RC_OK);
    const int32_t allocations = kernelTestAllocationCalls();
    ASSERT_EQ(allocations, 2); // the name buffer and the section buffer
    for (int32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        // The successful run above left loadCalls at 1, so the record must be cleared before a
        // count of 0 can be expected.
        doubleControlReset();
        kernelTestReset();
        kernelTestFailAllocation(n);
        EXPECT_EQ(module.fltLoad(&params_), RC_NO_MEMORY);
        EXPECT_EQ(sibling(0).record.loadCalls, 0);
        EXPECT_TRUE(entriesOf(tmp_).empty()) << "temporary file left behind";
        expectClean("allocation " + std::to_string(n));
    }
}

} // namespace
} // namespace binary_test
