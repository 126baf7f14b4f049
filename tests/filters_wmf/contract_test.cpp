// The entry-point contract: refused blocks, data that is not a metafile, the record that
// fltInfo fills, the rows and their flags, the bitmap set-up, and a row callback that stops
// the load.
#include <gtest/gtest.h>

#include <string>

#include "filters/common/sibling_formats.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// Red and blue differ, so a row with its channels swapped would not pass for teal.
constexpr uint32_t kTeal = 0x208080;

// width x height at one pixel per unit: white, the left half teal.
std::string halfTealPicture(const std::string& name, int16_t width, int16_t height) {
    WmfBuilder wmf(0, 0, width, height, 72);
    wmf.patBlt(0, 0, width, height, kWhiteness);
    const int brush = wmf.createBrush(0, kTeal);
    // The half is a whole-number division: width 7 gives three teal columns, 0 to 2, and four
    // white ones.
    wmf.select(brush).patBlt(0, 0, static_cast<int16_t>(width / 2), height, kPatCopy);
    const std::string path = scratchPath(name + ".wmf");
    writeBytes(path, wmf.build());
    return path;
}

class WmfContractTest : public WmfTest {};

// Each block lacks one thing the filter needs. The refusals must come before any file is touched,
// which the count of open calls confirms at the end.
TEST_F(WmfContractTest, RefusesMissingBlocksAndSavesNothing) {
    FileInfoRecord info{};
    FilterInfoParams noRecord{0, nullptr, nullptr};
    FilterInfoParams noHandle{KERNEL_NO_HANDLE, &info, nullptr};
    EXPECT_EQ(sibling().info(nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(sibling().info(&noRecord), RC_BAD_PARAMETER);
    EXPECT_EQ(sibling().info(&noHandle), RC_BAD_PARAMETER);

    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    const auto callback = [](FileInfoRecord*, BitmapRecord*, const uint8_t*, uint32_t, int32_t,
                             int32_t, uintptr_t) -> int32_t { return RC_OK; };
    // A template with every required field set. It is never loaded itself, and each copy below
    // clears one field, so a refusal can only come from that field.
    const FilterLoadParams complete{u"x.wmf", &bitmap, callback, 0, 4096, &info, nullptr};
    FilterLoadParams noName = complete;
    noName.fileName = nullptr;
    FilterLoadParams noBitmap = complete;
    noBitmap.bitmap = nullptr;
    FilterLoadParams noCallback = complete;
    noCallback.rowCallback = nullptr;
    EXPECT_EQ(sibling().load(nullptr), RC_BAD_PARAMETER);
    for (FilterLoadParams* params : {&noName, &noBitmap, &noCallback})
        EXPECT_EQ(sibling().load(params), RC_BAD_PARAMETER);
    EXPECT_EQ(kernelTestOpenCalls(), 0) << "a refused block opens nothing";

    ASSERT_NE(sibling().save, nullptr);
    FilterSaveParams save{};
    save.bitmap = &bitmap;
    save.fileName = u"out.wmf";
    // A null block is a bad parameter, while a filled one gets the answer that this format cannot
    // be saved. The entry point exists either way.
    EXPECT_EQ(sibling().save(nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(sibling().save(&save), RC_BAD_FORMAT) << "as every sibling answers";
}

TEST_F(WmfContractTest, DataThatIsNoMetafileIsNotRecognised) {
    // The two header cases are a complete small metafile of 24 bytes, an 18-byte header and the
    // 6-byte closing record, with one field changed. They show that type and header size are each
    // checked on their own.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"postscript", Bytes({'%', '!', 'P',  'S', '-', 'A', 'd', 'o', 'b', 'e', '-', '3',
                              '.', '0', '\n', 's', 'h', 'o', 'w', 'p', 'a', 'g', 'e', '\n'})},
        {"png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0})},
        {"tiff", Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"header type 3",
         Bytes({3, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0})},
        {"header size 8",
         Bytes({1, 0, 8, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0})},
        {"placeable key, nothing after it", Bytes({0xD7, 0xCD, 0xC6, 0x9A, 0, 0})},
    };
    for (const auto& c : cases) {
        const std::string path = scratchPath(std::string("not_wmf_") + c.name);
        writeBytes(path, c.bytes);
        FileInfoRecord info{};
        // A marker value: if the filter wrote to the record before deciding, it would be gone.
        info.format = 12345;
        const std::u16string name = wide(path);
        const KernelHandle handle =
            kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
        ASSERT_NE(handle, KERNEL_NO_HANDLE);
        FilterInfoParams params{handle, &info, nullptr};
        // RC_FAILURE means the data is not a metafile at all. Damage found after a valid header
        // gives RC_BAD_FORMAT instead, as the damage tests expect.
        EXPECT_EQ(sibling().info(&params), RC_FAILURE) << c.name;
        EXPECT_EQ(info.format, 12345) << c.name << ": a refused file leaves the record alone";
        // The test opened the handle and must be the one to close it; closing succeeds only if the
        // filter has not done so.
        EXPECT_EQ(kernelClose(handle), 0) << c.name << ": the probe leaves the handle open";
    }
}

TEST_F(WmfContractTest, FillsTheRecordForItsOwnFormat) {
    const std::string path = halfTealPicture("record", 7, 5);
    FileInfoRecord info{};
    // This mark and the resolution below are set beforehand to values the filter has no reason to
    // write, so that the last two checks can tell an untouched field from one reset to 0.
    info.tiffPreviewMark = 77;
    info.xResolution = 300;
    const std::u16string name = wide(path);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    ASSERT_NE(handle, KERNEL_NO_HANDLE);
    (void)kernelSeek(handle, 50, KERNEL_SEEK_SET); // fltInfo starts from position 0 itself
    FilterInfoParams params{handle, &info, nullptr};
    ASSERT_EQ(sibling().info(&params), RC_OK);
    EXPECT_EQ(kernelClose(handle), 0);

    EXPECT_EQ(info.format, FMT_WMF);
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 5);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.imageSize, 24u * 5) << "rows of 21 bytes padded to 24";
    EXPECT_EQ(std::u16string(info.compression), u"None");
    EXPECT_EQ(info.tiffPreviewMark, 77) << "not the filter's field";
    EXPECT_EQ(info.xResolution, 300) << "not the filter's field";
}

// A picture height and the flags expected with each row, in order of delivery.
struct FlagsCase {
    int16_t height;
    std::vector<uint32_t> flags;
};

TEST_F(WmfContractTest, DeliversOneRowACallTopFirstWithItsFlags) {
    // Each row carries 0x3, the first adds 0x4 and the last adds 0x8. With a single row that row
    // is both first and last and carries all of them, 0xF.
    const FlagsCase cases[] = {
        {1, {0x3 | 0x4 | 0x8}},
        {2, {0x3 | 0x4, 0x3 | 0x8}},
        {5, {0x3 | 0x4, 0x3, 0x3, 0x3, 0x3 | 0x8}},
    };
    for (const FlagsCase& c : cases) {
        const std::string path = halfTealPicture("flags" + std::to_string(c.height), 6, c.height);
        const Load load = loadFile(path);
        ASSERT_EQ(load.result, RC_OK);
        EXPECT_EQ(load.flags, c.flags) << "height " << c.height;
        std::vector<int32_t> indices;
        for (int32_t i = 0; i < c.height; ++i)
            indices.push_back(i);
        EXPECT_EQ(load.rowIndices, indices);
        // One line in each call, so there are as many calls as rows.
        EXPECT_EQ(load.lineCounts, std::vector<int32_t>(c.height, 1));
        EXPECT_TRUE(load.argumentsPassedOn) << "fileInfo and bitmap come back as given";
        // The bitmap is set up once for the whole load, not again for each row.
        EXPECT_EQ(load.initBitmapCalls, 1);
        EXPECT_EQ(load.bitmapBitsPerPixel, 24);
        EXPECT_EQ(load.viewPerspective, 1);
        EXPECT_EQ(load.colorOrder, 0);
        // Width 6 makes columns 0 to 2 teal and 3 to 5 white. The checks take both edges of each
        // half, so a picture shifted by one column fails.
        for (int32_t y = 0; y < c.height; ++y) {
            EXPECT_EQ(load.image.at(0, y), kTeal) << "row " << y;
            EXPECT_EQ(load.image.at(2, y), kTeal) << "row " << y;
            EXPECT_EQ(load.image.at(3, y), 0xFFFFFFu) << "row " << y;
            EXPECT_EQ(load.image.at(5, y), 0xFFFFFFu) << "row " << y;
        }
    }
}

// The counterpart of the check for a single set-up call: when the caller's bitmap already has
// storage, the load must not initialise it again, yet it delivers the same number of rows and the
// two view fields have the same values.
TEST_F(WmfContractTest, LeavesABitmapWithStorageAsItIs) {
    const std::string path = halfTealPicture("storage", 6, 4);
    LoadControl control;
    control.presetStorage = true;
    const Load load = loadFile(path, control);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(load.initBitmapCalls, 0);
    EXPECT_EQ(load.flags.size(), 4u);
    EXPECT_EQ(load.viewPerspective, 1);
    EXPECT_EQ(load.colorOrder, 0);
}

TEST_F(WmfContractTest, ACallbackResultOtherThanOneEndsTheLoadWithIt) {
    const std::string path = halfTealPicture("stop", 6, 5);
    // The results include a plain failure, an arbitrary negative and a positive number, since any
    // of them must come back unchanged. The last case stops at row 5 of 5, where nothing is left
    // to deliver and the callback's result must still win over success.
    const struct {
        int32_t stopAtCall;
        int32_t stopResult;
    } cases[] = {{1, RC_FAILURE}, {2, RC_FAILURE}, {2, -77}, {5, 42}};
    for (const auto& c : cases) {
        LoadControl control;
        control.stopAtCall = c.stopAtCall;
        control.stopResult = c.stopResult;
        const Load load = loadFile(path, control);
        EXPECT_EQ(load.result, c.stopResult);
        // The stopping call is counted, and no call follows it.
        EXPECT_EQ(load.flags.size(), static_cast<size_t>(c.stopAtCall));
    }
}

TEST_F(WmfContractTest, AFileThatCannotBeOpenedGivesOpenFailed) {
    const std::string path = halfTealPicture("open", 4, 4);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    FileInfoRecord info{};
    const auto callback = [](FileInfoRecord*, BitmapRecord*, const uint8_t*, uint32_t, int32_t,
                             int32_t, uintptr_t) -> int32_t { return RC_OK; };
    // Kept in a variable because the block holds only the raw pointer; the string must outlive the
    // load call. The same goes for name below.
    const std::u16string missing = wide(scratchPath("no_such_file.wmf"));
    FilterLoadParams params{missing.c_str(), &bitmap, callback, 0, 4096, &info, nullptr};
    EXPECT_EQ(sibling().load(&params), RC_OPEN_FAILED);

    const std::u16string name = wide(path);
    params.fileName = name.c_str();
    // This time the file exists, and the kernel is told to fail the next open, so the result does
    // not depend on why opening failed.
    kernelTestFailOpen(1);
    EXPECT_EQ(sibling().load(&params), RC_OPEN_FAILED);
    // After both failures the bitmap must still be without pixels: a load that cannot open its
    // file leaves the caller nothing to free.
    EXPECT_EQ(bitmap.pixels, nullptr);
}

TEST_F(WmfContractTest, ShortReadsChangeNothing) {
    const std::string path = halfTealPicture("short", 9, 7);
    const Load plain = loadFile(path);
    ASSERT_EQ(plain.result, RC_OK);
    // The first, second and third read are cut short in turn. The filter has to ask for the rest,
    // and comparing with the undisturbed load shows that no bytes were lost or read twice.
    for (int32_t n = 1; n <= 3; ++n) {
        LoadControl control;
        control.shortReadAt = n;
        const Load load = loadFile(path, control);
        EXPECT_EQ(load.result, RC_OK) << "short read " << n;
        EXPECT_EQ(firstDifference(load.image, plain.image), "") << "short read " << n;
    }
}

} // namespace
} // namespace wmf_test
