// The rows the tool's writers take from a loaded bitmap: display order, component order,
// CMYK and palettes, for bitmaps that siblings may deliver (the EPS decoder gives only some).
#include <gtest/gtest.h>

#include <vector>

#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

struct OwnedBitmap {
    BitmapRecord record;
    OwnedBitmap(int32_t width, int32_t height, int32_t bits,
                const std::vector<std::vector<uint8_t>>& rows) {
        kernelResetBitmap(&record);
        EXPECT_EQ(kernelInitBitmap(&record, record.recordSize, width, height, bits), RC_OK);
        for (size_t y = 0; y < rows.size(); ++y)
            std::copy(rows[y].begin(), rows[y].end(), record.pixels + y * record.rowStride);
    }
    ~OwnedBitmap() { kernelFreeBitmap(&record); }
};

std::vector<uint8_t> rgbOf(const BitmapRecord& bitmap, int32_t y) {
    std::vector<uint8_t> out(size_t(bitmap.width) * 3);
    rgbRow(bitmap, y, out.data());
    return out;
}

TEST(RasterRows, BottomUpBitmapsAreReadFromTheLastStoredRow) {
    OwnedBitmap bitmap(2, 3, 8, {{1, 2}, {3, 4}, {5, 6}});
    bitmap.record.viewPerspective = VIEW_BOTTOM_UP;
    std::vector<uint8_t> row(2);
    greyRow(bitmap.record, 0, row.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{5, 6}));
    greyRow(bitmap.record, 2, row.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2}));
    bitmap.record.viewPerspective = VIEW_TOP_DOWN;
    greyRow(bitmap.record, 0, row.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2}));
}

TEST(RasterRows, ComponentOrderAndCmyk) {
    OwnedBitmap rgb(2, 1, 24, {{10, 20, 30, 40, 50, 60}});
    EXPECT_EQ(rgbOf(rgb.record, 0), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    rgb.record.colorOrder = 1;
    EXPECT_EQ(rgbOf(rgb.record, 0), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));

    OwnedBitmap cmyk(3, 1, 32, {{0, 0, 0, 0, 200, 100, 50, 100, 10, 20, 30, 255}});
    EXPECT_EQ(rgbOf(cmyk.record, 0), (std::vector<uint8_t>{255, 255, 255, 0, 55, 105, 0, 0, 0}));
}

// RGBA rows keep their alpha for the PNG writer and are composed over white for RGB outputs;
// the same 32 bits without a layout are CMYK.
TEST(RasterRows, RgbaKeepsItsAlphaOrIsComposedOverWhite) {
    OwnedBitmap rgba(3, 1, 32, {{255, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0}});
    rgba.record.sampleLayout = BITMAP_LAYOUT_RGBA;
    EXPECT_FALSE(bitmapIsGrey(rgba.record));
    EXPECT_EQ(rgbOf(rgba.record, 0),
              (std::vector<uint8_t>{255, 0, 0, 227, 177, 152, 255, 255, 255}));
    std::vector<uint8_t> out(12);
    rgbaRow(rgba.record, 0, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0}));
    rgba.record.colorOrder = 1;
    rgbaRow(rgba.record, 0, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 255, 255, 50, 100, 200, 128, 30, 20, 10, 0}));

    rgba.record.sampleLayout = BITMAP_LAYOUT_UNSPECIFIED;
    EXPECT_EQ(rgbOf(rgba.record, 0), (std::vector<uint8_t>{0, 0, 0, 0, 27, 77, 245, 235, 225}));
}

TEST(RasterRows, PalettesGreyRampsAndIndicesPastThePalette) {
    OwnedBitmap indexed(4, 1, 4, {{0x01, 0x23}});
    // Without a palette a 4-bit bitmap is a grey ramp and counts as grey.
    EXPECT_TRUE(bitmapIsGrey(indexed.record));
    std::vector<uint8_t> grey(4);
    greyRow(indexed.record, 0, grey.data());
    EXPECT_EQ(grey, (std::vector<uint8_t>{0, 17, 34, 51}));

    const PaletteEntry entries[2] = {{255, 0, 0, 0}, {0, 0, 255, 0}}; // blue, red
    ASSERT_EQ(kernelSetPalette(&indexed.record, entries, 2), RC_OK);
    EXPECT_FALSE(bitmapIsGrey(indexed.record));
    // Indices 2 and 3 lie past the palette: black.
    EXPECT_EQ(rgbOf(indexed.record, 0),
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));

    OwnedBitmap bilevel(10, 1, 1, {{0xA0, 0x40}});
    grey.resize(10);
    greyRow(bilevel.record, 0, grey.data());
    EXPECT_EQ(grey, (std::vector<uint8_t>{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));
}

} // namespace
