// The DOS EPS container and the preview's size: the section writer's file is the DOS file
// after its header, every failure is passed on with nothing held and the kernel's own open
// and close back in force, and previews keep the picture's proportions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/colour_rows.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"
#include "tests/support/scratch_dir.h"
#include "writers/dos_eps.h"
#include "writers/preview_scale.h"
#include "writers/tiff_preview.h"

namespace {

using testsupport::readBytes;
using testsupport::wide;

// 39 bytes, against 7 for the preview. The different lengths make swapped header fields visible.
const std::string kSection = "%!PS-Adobe-3.0 EPSF-3.0\r\nsection text\r\n";
const std::vector<uint8_t> kPreview = {'I', 'I', 42, 0, 1, 2, 3};

// Writes kSection through the kernel by name, as a plain EPS writer does; data holds the
// result to give instead, when not RC_OK.
int32_t sectionWriter(const char16_t* fileName, uintptr_t data) {
    // The wanted result travels through the data argument as an integer; the casts on both sides
    // give back the same value, negative ones included.
    const auto result = static_cast<int32_t>(data);
    const KernelHandle file =
        kernelOpen(fileName, KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
    if (file == KERNEL_NO_HANDLE)
        return RC_CREATE_FAILED;
    const bool written =
        kernelWrite(file, kSection.data(), int32_t(kSection.size())) == int32_t(kSection.size());
    // Closes before judging the write, so a short write leaves no handle open.
    const bool closed = kernelClose(file) == 0;
    // A requested failure wins even though the section was written, which stands for a writer that
    // fails after it has created output. Otherwise both the write and the close must have
    // succeeded.
    return result != RC_OK ? result : written && closed ? RC_OK : RC_WRITE_FAILED;
}

// Reads a little-endian value from its highest byte down: 1E 00 00 00 gives 30. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended. The caller makes sure that four bytes
// exist at offset.
uint32_t at32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[offset + i]);
    return value;
}

class DosEps : public testing::Test {
  protected:
    void SetUp() override {
        kernelTestReset();
        path_ = dir_.path("out.eps");
        name_ = wide(path_);
    }
    void TearDown() override { kernelTestReset(); }

    // sectionResult reaches sectionWriter as its data argument; RC_OK lets the section writer
    // report its real outcome.
    int32_t write(int32_t sectionResult = RC_OK) {
        return writeDosEps(name_.c_str(), sectionWriter, uintptr_t(sectionResult), kPreview.data(),
                           int32_t(kPreview.size()));
    }
    // The kernel's own operations are in force again: a file opens by its own name.
    void expectKernelOpenRestored() {
        // Uses a second name, so a redirection still in force would leave this file without its
        // "x". A failed ASSERT ends this helper, not the test that called it.
        const std::string other = dir_.path("other");
        const std::u16string otherName = wide(other);
        const KernelHandle file = kernelOpen(
            otherName.c_str(), KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
        ASSERT_NE(file, KERNEL_NO_HANDLE);
        EXPECT_EQ(kernelWrite(file, "x", 1), 1);
        EXPECT_EQ(kernelClose(file), 0);
        EXPECT_EQ(readBytes(other), "x");
    }

    testsupport::ScratchDir dir_{"epsfilter-dos"};
    std::string path_;
    std::u16string name_;
};

TEST_F(DosEps, HeaderPlacesTheSectionAndThePreview) {
    ASSERT_EQ(write(), RC_OK);
    const std::string file = readBytes(path_);
    // Stops the test on a wrong size, because the reads below index up to byte 27 without
    // checking.
    ASSERT_EQ(file.size(), 30 + kSection.size() + kPreview.size());
    EXPECT_EQ(file.substr(0, 4), "\xC5\xD0\xD3\xC6");
    EXPECT_EQ(at32(file, 4), 30u);
    // With 39 section bytes after the 30-byte header, the preview must start at 69 and the whole
    // file is 76 bytes long.
    EXPECT_EQ(at32(file, 8), kSection.size());
    EXPECT_EQ(at32(file, 12), 0u); // no metafile
    EXPECT_EQ(at32(file, 16), 0u);
    EXPECT_EQ(at32(file, 20), 30 + kSection.size());
    EXPECT_EQ(at32(file, 24), kPreview.size());
    EXPECT_EQ(file.substr(28, 2), "\xFF\xFF");
    EXPECT_EQ(file.substr(30, kSection.size()), kSection);
    EXPECT_EQ(file.substr(30 + kSection.size()), std::string(kPreview.begin(), kPreview.end()));
    expectKernelOpenRestored();
    EXPECT_EQ(kernelTestOpenHandles(), 0);
}

TEST_F(DosEps, FailuresArePassedOnWithNothingHeld) {
    // The short-write numbers follow the container's order of writes: room for the header, the
    // section, the preview, and last the header itself, whose lengths and offsets are known by
    // then. A change of that order shifts these cases.
    struct Case {
        const char* name;
        int32_t sectionResult, failOpen, shortWrite;
        int32_t result;
    } cases[] = {
        {"the section writer's own failure", RC_NO_MEMORY, 0, 0, RC_NO_MEMORY},
        {"create", RC_OK, 1, 0, RC_CREATE_FAILED},
        {"the header's room", RC_OK, 0, 1, RC_WRITE_FAILED},
        {"the section", RC_OK, 0, 2, RC_WRITE_FAILED},
        {"the preview", RC_OK, 0, 3, RC_WRITE_FAILED},
        {"the header", RC_OK, 0, 4, RC_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernelTestReset();
        kernelTestFailOpen(c.failOpen);
        kernelTestShortWrite(c.shortWrite);
        EXPECT_EQ(write(c.sectionResult), c.result);
        // Disarms the fault before the check below, which opens and writes a file of its own.
        kernelTestReset();
        EXPECT_EQ(kernelTestOpenHandles(), 0);
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        expectKernelOpenRestored();
    }
    // A missing preview is refused.
    EXPECT_EQ(writeDosEps(name_.c_str(), sectionWriter, 0, nullptr, 0), RC_BAD_PARAMETER);
}

TEST(PreviewSize, KeepsProportionsAndNeverGrows) {
    // The longer side is brought down to the limit and the other follows: 701 * 256 / 1000 is
    // 179.456, giving 179. A side that would shrink to nothing stays 1, as 5000 x 1 shows, and a
    // limit of 0 still gives one pixel. Pictures within the limit keep their size.
    struct Case {
        int32_t width, height, side;
        PreviewSize size;
    } cases[] = {
        {37, 23, 256, {37, 23}},      {256, 100, 256, {256, 100}}, {1000, 701, 256, {256, 179}},
        {701, 1000, 256, {179, 256}}, {5000, 1, 256, {256, 1}},    {1, 5000, 256, {1, 256}},
        {600, 300, 300, {300, 150}},  {10, 10, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PreviewSize size = previewSizeOf(c.width, c.height, c.side);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
    }
}

TEST(PreviewScale, EveryPictureRowLandsInOnePreviewRow) {
    // 5 x 5 grey to 2 x 2: preview columns and rows take 3 then 2 of the picture's.
    PreviewScaler scaler;
    ASSERT_TRUE(scaler.start(5, 5, 1, {2, 2}));
    std::vector<std::vector<uint8_t>> out;
    // addRow reports true when a preview row is complete, here after rows 2 and 4, and the row is
    // copied out at once. The lower left pixel averages six samples, three of 30 and three of 40,
    // which gives 35.
    for (int32_t y = 0; y < 5; ++y) {
        const std::vector<uint8_t> row = {uint8_t(10 * y), uint8_t(10 * y), uint8_t(10 * y), 200,
                                          100};
        if (scaler.addRow(row.data()))
            out.emplace_back(scaler.row(), scaler.row() + 2);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<uint8_t>{10, 150})); // rows 0-2: (0+10+20)/3; (200+100)/2
    EXPECT_EQ(out[1], (std::vector<uint8_t>{35, 150})); // rows 3-4: (30+40)/2
    EXPECT_FALSE(scaler.start(5, 5, 1, {6, 2}));        // a preview never grows
}

TEST(TiffPreview, ARowSourceFailureIsPassedOnAndItsRowsReleased) {
    kernelTestReset();
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 4, 3, 24), RC_OK);
    FilterSaveParams rows;
    initColourSave(&rows, u"unused", &bitmap, 24);
    // Row 0 succeeds and row 1 fails, so the error arrives while the preview is already under way.
    // The lambda captures nothing, which lets it serve as a plain callback.
    rows.convertRow = [](BitmapRecord*, BitmapRecord*, uint8_t*, int32_t rowIndex, int32_t,
                         uint32_t, uintptr_t, uintptr_t,
                         uintptr_t) -> int32_t { return rowIndex == 1 ? RC_READ_FAILED : RC_OK; };
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    EXPECT_EQ(makeTiffPreview(&rows, TiffPreviewSettings{}, &bytes, &length), RC_READ_FAILED);
    // On failure the caller receives no buffer and so has nothing to free.
    EXPECT_EQ(bytes, nullptr);
    // The unsupported depth is reported instead of the read failure, although the failing callback
    // is still in place: the depth is checked before row 1 is asked for.
    rows.bitsPerPixel = 32;
    EXPECT_EQ(makeTiffPreview(&rows, TiffPreviewSettings{}, &bytes, &length), RC_BPP_UNSUPPORTED);
    kernelFreeBitmap(&bitmap);
    EXPECT_EQ(kernelTestLiveAllocations(), 0);
}

} // namespace
