// kernelSampleLayoutOf: an unspecified layout keeps the meaning of each depth (32 bits stay
// CMYK, as the EPS module delivers them); an explicit one counts only where it fits the depth;
// a fresh kernelInitBitmap forgets the layout of the storage it replaces.
#include "tests/host/host_support.h"

namespace host_test {
namespace {

TEST_F(KernelTest, SampleLayoutFollowsTheDepthUnlessSetToOneThatFits) {
    struct Case {
        int32_t bitsPerPixel;
        int32_t paletteCount;
        int32_t set;
        int32_t seen;
    };
    // A layout that does not fit is not replaced by the meaning of the depth: 24 bits set to RGBA
    // gives unspecified, not RGB, so a caller can refuse it. The unknown value 99 is treated the
    // same way. An explicit grey at 8 bits wins over a palette of two entries.
    const Case cases[] = {
        {1, 0, BITMAP_LAYOUT_UNSPECIFIED, BITMAP_LAYOUT_GREY},
        {4, 2, BITMAP_LAYOUT_UNSPECIFIED, BITMAP_LAYOUT_PALETTE},
        {8, 0, BITMAP_LAYOUT_UNSPECIFIED, BITMAP_LAYOUT_GREY},
        {8, 2, BITMAP_LAYOUT_GREY, BITMAP_LAYOUT_GREY},
        {24, 0, BITMAP_LAYOUT_UNSPECIFIED, BITMAP_LAYOUT_RGB},
        {32, 0, BITMAP_LAYOUT_UNSPECIFIED, BITMAP_LAYOUT_CMYK},
        {32, 0, BITMAP_LAYOUT_RGBA, BITMAP_LAYOUT_RGBA},
        {32, 0, BITMAP_LAYOUT_CMYK, BITMAP_LAYOUT_CMYK},
        {24, 0, BITMAP_LAYOUT_RGBA, BITMAP_LAYOUT_UNSPECIFIED},
        {32, 0, BITMAP_LAYOUT_RGB, BITMAP_LAYOUT_UNSPECIFIED},
        {24, 0, BITMAP_LAYOUT_PALETTE, BITMAP_LAYOUT_UNSPECIFIED},
        {8, 0, BITMAP_LAYOUT_RGBA, BITMAP_LAYOUT_UNSPECIFIED},
        {8, 0, 99, BITMAP_LAYOUT_UNSPECIFIED},
    };
    const PaletteEntry entries[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitsPerPixel) + " bits, layout " + std::to_string(c.set));
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 2, 2, c.bitsPerPixel), RC_OK);
        if (c.paletteCount > 0) {
            ASSERT_EQ(kernelSetPalette(&bitmap, entries, c.paletteCount), RC_OK);
        }
        // Set last, because kernelInitBitmap would clear it again.
        bitmap.sampleLayout = c.set;
        EXPECT_EQ(kernelSampleLayoutOf(&bitmap), c.seen);
        kernelFreeBitmap(&bitmap);
    }
    // A null bitmap is answered with unspecified, so callers need no check of their own.
    EXPECT_EQ(kernelSampleLayoutOf(nullptr), BITMAP_LAYOUT_UNSPECIFIED);
}

TEST_F(KernelTest, NewStorageLeavesTheLayoutUnspecified) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 2, 2, 32), RC_OK);
    bitmap.sampleLayout = BITMAP_LAYOUT_RGBA;
    // Initialised again without a free in between, on a record that still has storage and a
    // layout. If RGBA survived, new CMYK rows in a reused record would be read as colour with
    // alpha.
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 2, 2, 32), RC_OK);
    EXPECT_EQ(bitmap.sampleLayout, BITMAP_LAYOUT_UNSPECIFIED);
    EXPECT_EQ(kernelSampleLayoutOf(&bitmap), BITMAP_LAYOUT_CMYK);
    kernelFreeBitmap(&bitmap);
}

} // namespace
} // namespace host_test
