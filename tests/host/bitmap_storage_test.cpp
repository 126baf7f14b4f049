// Bitmap storage: zeroed at every size, whether it comes from the heap, a prefilled mapping or
// huge pages, and a bitmap re-initialised from one kind to another releases the storage it held.
#include <algorithm>

#include "host/failure_note.h"
#include "tests/host/host_support.h"

namespace host_test {
namespace {

TEST_F(KernelTest, BitmapStorageIsZeroedAndReusableAcrossSizes) {
    // Widths x heights x depths on both sides of each size where the storage changes kind, and
    // well above them; each re-initialises the bitmap of the one before.
    const struct {
        int32_t width, height, bitsPerPixel;
    } sizes[] = {{3, 2, 8},       {1024, 127, 8}, {1024, 128, 8},   {1024, 511, 8},
                 {1024, 512, 8},  {700, 800, 24}, {16, 16, 1},      {1024, 128, 8},
                 {2000, 1500, 8}, {0, 5, 8},      {4000, 1000, 32}, {1024, 127, 8}};
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                     std::to_string(s.bitsPerPixel));
        ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, s.width, s.height, s.bitsPerPixel),
                  RC_OK);
        ASSERT_NE(bitmap.pixels, nullptr);
        const size_t bytes = static_cast<size_t>(bitmap.rowStride) * s.height;
        EXPECT_TRUE(
            std::all_of(bitmap.pixels, bitmap.pixels + bytes, [](uint8_t b) { return b == 0; }));
        // Every byte is writable; the next size must not see these.
        std::fill(bitmap.pixels, bitmap.pixels + bytes, uint8_t{0xA5});
    }
    kernelFreeBitmap(&bitmap);
    EXPECT_EQ(bitmap.pixels, nullptr);
    kernelFreeBitmap(&bitmap); // a reset bitmap frees nothing
}

// Without storage the bitmap is initialised all the same; kernelAllocateRows gives it zeroed
// rows later and keeps what the filter set meanwhile.
TEST_F(KernelTest, ABitmapWithoutStorageGetsItsRowsLater) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    bitmap.storage = BITMAP_STORAGE_NONE;
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 1000, 300, 24), RC_OK);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.rowStride, 3000);
    EXPECT_EQ(bitmap.bitsPerPixel, 24);
    bitmap.sampleLayout = BITMAP_LAYOUT_RGB;
    ASSERT_EQ(kernelAllocateRows(&bitmap), RC_OK);
    ASSERT_NE(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.sampleLayout, BITMAP_LAYOUT_RGB);
    EXPECT_EQ(bitmap.storage, BITMAP_STORAGE_WHOLE);
    EXPECT_TRUE(
        std::all_of(bitmap.pixels, bitmap.pixels + 3000 * 300, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(kernelAllocateRows(&bitmap), RC_BAD_PARAMETER);
    kernelFreeBitmap(&bitmap);
    EXPECT_EQ(kernelAllocateRows(nullptr), RC_BAD_PARAMETER);
}

// Storage above 2 GiB is refused before anything is taken, with a note of the size for the
// host's message: at initialisation, and when a bitmap without storage asks for its rows.
TEST_F(KernelTest, BitmapAboveTheLimitIsRefusedWithItsSize) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    kernelClearFailureNote();
    EXPECT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 40000, 40000, 24), RC_NO_MEMORY);
    EXPECT_EQ(bitmap.pixels, nullptr);
    char note[KERNEL_NOTE_CHARS];
    EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_IMAGE_TOO_LARGE);
    EXPECT_STREQ(note, "the image is 40000 x 40000 pixels at 24 bits per pixel (4577.6 MiB), "
                       "above the 2048 MiB a bitmap may take");
    // The largest sides the record holds, whose byte count does not fit 64 bits.
    EXPECT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, INT32_MAX, INT32_MAX, 32), RC_NO_MEMORY);
    EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_IMAGE_TOO_LARGE);
    EXPECT_STREQ(note, "the image is 2147483647 x 2147483647 pixels at 32 bits per pixel "
                       "(17592186028032.0 MiB), above the 2048 MiB a bitmap may take");

    bitmap.storage = BITMAP_STORAGE_NONE;
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 30000, 1, 24), RC_OK);
    bitmap.height = 30000; // as a filter that set the size itself
    kernelClearFailureNote();
    EXPECT_EQ(kernelAllocateRows(&bitmap), RC_NO_MEMORY);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_IMAGE_TOO_LARGE);
    EXPECT_STREQ(note, "the image is 30000 x 30000 pixels at 24 bits per pixel (2574.9 MiB), "
                       "above the 2048 MiB a bitmap may take");
    kernelFreeBitmap(&bitmap);
}

} // namespace
} // namespace host_test
