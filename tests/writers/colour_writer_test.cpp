// The colour writer against the EPS module's own reader: what it writes, the module probes as
// a 24 or 32-bit hex image and loads back to the very samples; sizes it cannot describe are
// refused before anything is created; every failure is reported and releases what it took.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/colour_rows.h"
#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"
#include "tests/support/scratch_dir.h"
#include "writers/colour_eps.h"

namespace {

using testsupport::fileExists;
using testsupport::readBytes;
using testsupport::wide;

// Samples of a bitmap, display order, no padding.
using Samples = std::vector<uint8_t>;

// A bitmap of width x height pixels of bitsPerPixel, filled from a pattern that gives
// neighbouring samples different values; 8-bit bitmaps get a palette of distinct colours
// unless they are to be grey levels.
Samples fillBitmap(BitmapRecord* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                   int32_t viewPerspective = VIEW_TOP_DOWN, int32_t colorOrder = 0,
                   bool palette = true) {
    // The record is reset before the init because its own recordSize is then passed back as an
    // argument. The pixels of an earlier fill are not released here, so a test that fills the same
    // bitmap again frees it first.
    kernelResetBitmap(bitmap);
    EXPECT_EQ(kernelInitBitmap(bitmap, bitmap->recordSize, width, height, bitsPerPixel), RC_OK);
    bitmap->viewPerspective = viewPerspective;
    bitmap->colorOrder = colorOrder;
    const int32_t bytes = kernelRowBytes(width, bitsPerPixel);
    Samples display;
    for (int32_t y = 0; y < height; ++y) {
        // y counts display rows from the top. In a bottom-up bitmap of 4 rows, display row 0 is
        // stored as row 3, so the returned samples are in display order for either view.
        const int32_t stored = viewPerspective == VIEW_BOTTOM_UP ? height - 1 - y : y;
        uint8_t* row = bitmap->pixels + size_t(stored) * bitmap->rowStride;
        // Values wrap at 256: sample 4 of row 1 is 148 + 101 + 7 = 256, stored as 0. The y term
        // makes neighbouring rows differ, so swapped or repeated rows show up in a comparison.
        for (int32_t i = 0; i < bytes; ++i)
            row[i] = uint8_t(i * 37 + y * 101 + (i / 3) * 7);
        // Copies the row's bytes without the padding up to rowStride, the same shape that
        // loadWithModule returns.
        display.insert(display.end(), row, row + bytes);
    }
    if (bitsPerPixel == 8 && palette) {
        PaletteEntry entries[256];
        // Green alone makes the 256 entries distinct, since red and blue wrap: entry 100 is red
        // 44, green 155, blue 188.
        for (int i = 0; i < 256; ++i)
            entries[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), 0};
        EXPECT_EQ(kernelSetPalette(bitmap, entries, 256), RC_OK);
    }
    // For an 8-bit bitmap with a palette these are palette indexes, not colours.
    return display;
}

class ColourWriter : public testing::Test {
  protected:
    void SetUp() override {
        kernelTestReset();
        kernelResetBitmap(&bitmap_);
        kernelResetBitmap(&loaded_);
        path_ = dir_.path("out.eps");
        name_ = wide(path_);
    }
    // Both bitmaps are freed before the counts are read, so what remains would be something the
    // writer or the module kept. Tests may therefore end with either bitmap still filled.
    void TearDown() override {
        kernelFreeBitmap(&bitmap_);
        kernelFreeBitmap(&loaded_);
        kernelTestReset();
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
    }

    // Grey rows from the kernel's grey conversion, colour rows from the tool's.
    int32_t save(int32_t bitsPerPixel, int32_t dotsPerInch = 0) {
        FilterSaveParams params;
        // The saved depth picks the row source, not the bitmap's depth: an 8-bit palette bitmap
        // saved at 24 bits goes through the colour conversion.
        if (bitsPerPixel == 8)
            kernelInitGreySave(&params, name_.c_str(), &bitmap_);
        else
            initColourSave(&params, name_.c_str(), &bitmap_, bitsPerPixel);
        return writeColourEps(&params, dotsPerInch);
    }

    // The module's probe and decoder on the file; the loaded rows, display order, no padding.
    Samples loadWithModule(FileInfoRecord* info) {
        *info = FileInfoRecord{};
        // The probe works on an open handle, while fltLoad is given the file's name. The handle is
        // closed in between, so the load does not depend on it.
        const KernelHandle file = testsupport::openKernelFile(path_);
        EXPECT_NE(file, KERNEL_NO_HANDLE);
        FilterInfoParams probe{file, info, nullptr};
        EXPECT_EQ(fltInfo(&probe), RC_OK);
        (void)kernelClose(file);
        // The load is handed the record that the probe has just filled, so the probe has to come
        // first.
        FilterLoadParams load{};
        load.fileName = name_.c_str();
        load.bitmap = &loaded_;
        load.rowCallback = kernelStoreRow;
        load.fileInfo = info;
        EXPECT_EQ(fltLoad(&load), RC_OK);
        Samples rows;
        // Row length comes from the loaded bitmap, not from the source, so a wrong width or depth
        // changes the size of the result and the comparison fails.
        const int32_t bytes = kernelRowBytes(loaded_.width, loaded_.bitsPerPixel);
        for (int32_t y = 0; y < loaded_.height; ++y) {
            const uint8_t* row = loaded_.pixels + size_t(y) * loaded_.rowStride;
            rows.insert(rows.end(), row, row + bytes);
        }
        return rows;
    }

    testsupport::ScratchDir dir_{"epsfilter-colour"};
    BitmapRecord bitmap_{};
    BitmapRecord loaded_{};
    // The same path twice: narrow for the test helpers, UTF-16 for the kernel. The parameter
    // blocks are given a pointer into name_, so it has to outlive each save and load.
    std::string path_;
    std::u16string name_;
};

TEST_F(ColourWriter, TheModuleLoadsBackTheSamplesItWasGiven) {
    // Widths are chosen around the data lines of 60 samples. 61 RGB pixels are 183 bytes, three
    // full lines and 3 samples over; 20 pixels are exactly 60, one full line followed by a bare CR
    // LF. 20000 CMYK pixels make rows of 80000 bytes, above the 65535 a string may hold, so picstr
    // becomes 40000 and is filled twice per row.
    struct Case {
        const char* name;
        int32_t width, height, sourceBits, savedBits, view, order;
    } cases[] = {
        {"1x1 RGB", 1, 1, 24, 24, VIEW_TOP_DOWN, 0},
        {"odd width, rows cross a line", 61, 5, 24, 24, VIEW_TOP_DOWN, 0},
        {"row ends a line exactly", 20, 3, 24, 24, VIEW_TOP_DOWN, 0},
        {"4000 wide", 4000, 3, 24, 24, VIEW_TOP_DOWN, 0},
        {"bottom-up", 7, 4, 24, 24, VIEW_BOTTOM_UP, 0},
        {"1x1 CMYK", 1, 1, 32, 32, VIEW_TOP_DOWN, 0},
        {"CMYK odd width", 33, 6, 32, 32, VIEW_TOP_DOWN, 0},
        {"CMYK rows of several strings", 20000, 2, 32, 32, VIEW_TOP_DOWN, 0},
        {"grey", 61, 3, 8, 8, VIEW_TOP_DOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No palette is set here, so the 8-bit case holds plain grey levels that can be compared
        // directly with what is loaded.
        const Samples expected =
            fillBitmap(&bitmap_, c.width, c.height, c.sourceBits, c.view, c.order, false);
        ASSERT_EQ(save(c.savedBits), RC_OK);
        FileInfoRecord info;
        const Samples loaded = loadWithModule(&info);
        EXPECT_EQ(info.format, FMT_EPS_HEXIMAGE);
        EXPECT_EQ(info.bitsPerPixel, c.savedBits);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(loaded_.colorOrder, 0);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the samples, 160000 of them
        // in the largest case.
        EXPECT_TRUE(loaded == expected);
        kernelFreeBitmap(&bitmap_);
        kernelFreeBitmap(&loaded_);
    }
}

TEST_F(ColourWriter, PaletteAndBlueFirstBitmapsArriveAsRedGreenBlue) {
    fillBitmap(&bitmap_, 5, 2, 8);
    ASSERT_EQ(save(24), RC_OK);
    FileInfoRecord info;
    Samples loaded = loadWithModule(&info);
    ASSERT_EQ(loaded.size(), 5u * 2 * 3);
    // i counts pixels in display order. Pixel 7 is row 1, column 2, with index 74 + 101 = 175, so
    // loaded samples 21 to 23 must be 13, 80 and 201. The source is addressed through rowStride,
    // the loaded rows have no padding.
    for (int32_t i = 0; i < 10; ++i) {
        const PaletteEntry& entry =
            bitmap_.palette[bitmap_.pixels[(i / 5) * bitmap_.rowStride + i % 5]];
        EXPECT_EQ(loaded[3 * i], entry.red);
        EXPECT_EQ(loaded[3 * i + 1], entry.green);
        EXPECT_EQ(loaded[3 * i + 2], entry.blue);
    }
    kernelFreeBitmap(&bitmap_);
    kernelFreeBitmap(&loaded_);

    // With colour order 1 the first stored sample of a pixel is blue, so each group of three must
    // come back reversed: 0, 37, 74 is loaded as 74, 37, 0.
    const Samples bgr = fillBitmap(&bitmap_, 3, 1, 24, VIEW_TOP_DOWN, 1);
    ASSERT_EQ(save(24), RC_OK);
    loaded = loadWithModule(&info);
    EXPECT_EQ(loaded,
              (Samples{bgr[2], bgr[1], bgr[0], bgr[5], bgr[4], bgr[3], bgr[8], bgr[7], bgr[6]}));
}

TEST_F(ColourWriter, BoxesGiveThePictureSizeInPointsAtTheResolution) {
    // A pixel is 72 / dotsPerInch points, and 0 means 96. 61 pixels give 4392 / 96 = 45.75, and
    // the whole-point box rounds up to 46. At 7 dots per inch 4392 / 7 is rounded to 627.4286,
    // while 504 / 7 is written as 72 without decimals.
    struct Case {
        int32_t width, height, dotsPerInch;
        const char* box;
        const char* exactBox;
    } cases[] = {
        {61, 5, 0, "%%BoundingBox: 0 0 46 4\r\n", "%%HiResBoundingBox: 0 0 45.75 3.75\r\n"},
        {400, 300, 96, "%%BoundingBox: 0 0 300 225\r\n", "%%HiResBoundingBox: 0 0 300 225\r\n"},
        {61, 7, 7, "%%BoundingBox: 0 0 628 72\r\n", "%%HiResBoundingBox: 0 0 627.4286 72\r\n"},
        {3, 1, 300, "%%BoundingBox: 0 0 1 1\r\n", "%%HiResBoundingBox: 0 0 0.72 0.24\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exactBox);
        fillBitmap(&bitmap_, c.width, c.height, 24);
        ASSERT_EQ(save(24, c.dotsPerInch), RC_OK);
        const std::string text = readBytes(path_);
        // The expected text includes CR LF, so a box with further digits after the expected ones
        // does not match.
        EXPECT_NE(text.find(c.box), std::string::npos);
        EXPECT_NE(text.find(c.exactBox), std::string::npos);
        kernelFreeBitmap(&bitmap_);
    }
}

TEST(ColourWriterSizes, RefusesWhatItCannotDescribe) {
    // At 1 dot per inch 30000000 pixels are 2160000000 points, more than an int32_t holds; at 2
    // they are half that. A row of 10000 RGB pixels takes 500 * 122 + 2 = 61002 bytes of text, so
    // 40000 rows pass the 2 GiB limit and 35000 rows, about 2.135 billion bytes, stay below it.
    struct Case {
        const char* name;
        int32_t width, height, bits, dotsPerInch, result;
    } cases[] = {
        {"palette depth", 10, 10, 4, 0, RC_BPP_UNSUPPORTED},
        {"no columns", 0, 10, 24, 0, RC_BAD_PARAMETER},
        {"no rows", 10, 0, 24, 0, RC_BAD_PARAMETER},
        {"negative resolution", 10, 10, 24, -1, RC_BAD_PARAMETER},
        {"resolution too fine", 10, 10, 24, kMaxDotsPerInch + 1, RC_BAD_PARAMETER},
        {"box beyond whole points", 30000000, 1, 24, 1, RC_BAD_PARAMETER},
        {"the same box in half the points", 30000000, 1, 24, 2, RC_OK},
        {"file beyond 2 GiB", 10000, 40000, 24, 0, RC_BAD_PARAMETER},
        {"largest file that fits", 10000, 35000, 24, 0, RC_OK},
        {"finest resolution", 10, 10, 32, kMaxDotsPerInch, RC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkColourEps(c.width, c.height, c.bits, c.dotsPerInch), c.result);
    }
}

TEST_F(ColourWriter, ASizeItCannotDescribeCreatesNothing) {
    fillBitmap(&bitmap_, 4, 4, 24);
    // checkColourEps refuses the resolution before writeColourEps calls beginConvert or opens the
    // file.
    ASSERT_EQ(save(24, kMaxDotsPerInch + 1), RC_BAD_PARAMETER);
    EXPECT_FALSE(fileExists(path_));
    EXPECT_EQ(kernelTestAllocationCalls(), 0);
}

// Conversion callbacks that fail at one row, over the real ones.
int32_t gFailAtRow = -1;
// These are globals because the callbacks are plain functions, and their data arguments are passed
// on unchanged to the real conversion.
int32_t gEndCalls = 0;
int32_t failingRow(BitmapRecord* source, BitmapRecord* work, uint8_t* rowBuffer, int32_t rowIndex,
                   int32_t lineCount, uint32_t flags, uintptr_t data1, uintptr_t data2,
                   uintptr_t context) {
    if (rowIndex == gFailAtRow)
        return RC_READ_FAILED;
    return convertColourRow(source, work, rowBuffer, rowIndex, lineCount, flags, data1, data2,
                            context);
}
// Counts the call and still runs the kernel's own end routine, so the conversion's memory is
// released as usual.
int32_t countedEnd(BitmapRecord* source, BitmapRecord** work, uint32_t* flags, uint8_t** rowBuffer,
                   uintptr_t* context) {
    ++gEndCalls;
    return kernelEndGreyConvert(source, work, flags, rowBuffer, context);
}

TEST_F(ColourWriter, EveryFailureIsReportedAndReleasesWhatItTook) {
    // The header takes 20 writes, so the fortieth comes after it. A short write in the middle of a
    // row is not reported by the row encoder; the writer finds it by comparing the file position
    // with the expected one, 15 * 122 + 2 = 1832 bytes further for each row of 900 samples.
    struct Case {
        const char* name;
        int32_t failAllocation, failOpen, shortWrite, failRow;
        int32_t result;
    } cases[] = {
        {"row buffer", 2, 0, 0, -1, RC_NO_MEMORY},
        {"create", 0, 1, 0, -1, RC_CREATE_FAILED},
        {"row source", 0, 0, 0, 2, RC_READ_FAILED},
        {"first write", 0, 0, 1, -1, RC_WRITE_FAILED},
        {"a data line", 0, 0, 40, -1, RC_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillBitmap(&bitmap_, 300, 4, 24);
        // The bitmap is filled before the faults are armed, so its own allocations cannot use up
        // the failure meant for the writer.
        kernelTestReset();
        kernelTestFailAllocation(c.failAllocation);
        kernelTestFailOpen(c.failOpen);
        kernelTestShortWrite(c.shortWrite);
        gFailAtRow = c.failRow;
        gEndCalls = 0;
        FilterSaveParams params;
        initColourSave(&params, name_.c_str(), &bitmap_, 24);
        // The callbacks are replaced after initColourSave, which would otherwise overwrite them.
        params.convertRow = failingRow;
        params.endConvert = countedEnd;
        EXPECT_EQ(writeColourEps(&params, 0), c.result);
        kernelTestReset();
        // The end callback must run exactly once on each path, even when beginConvert itself
        // failed for lack of memory.
        EXPECT_EQ(gEndCalls, 1);
        kernelFreeBitmap(&bitmap_);
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
    }
}

} // namespace
