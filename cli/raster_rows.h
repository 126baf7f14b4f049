// Reads a loaded kernel bitmap back as 8-bit grey or RGB rows in display order (top row
// first), whatever its depth, palette, component order and row order.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"

// True when every pixel is a shade of grey by construction: grey levels (1, 4 and 8-bit
// bitmaps without a palette), or a palette whose entries all have red = green = blue.
bool bitmapIsGrey(const BitmapRecord& bitmap);

// The stored row that is shown as row y (viewPerspective 4 stores rows bottom-up).
const uint8_t* displayRow(const BitmapRecord& bitmap, int32_t y);

// Palette index of pixel x in a 1, 4 or 8-bit row (most significant bits first).
uint32_t pixelIndex(const uint8_t* row, int32_t bitsPerPixel, int32_t x);

// The grey level of every index of a 1, 4 or 8-bit bitmap, worked out once for all its rows.
struct GreyLevels {
    uint8_t level[256];
    bool identity; // an 8-bit bitmap whose index i is grey i: rows copy as they are
};
GreyLevels greyLevelsOf(const BitmapRecord& bitmap);

// Fills out with width grey bytes of row y; only for bitmaps where bitmapIsGrey holds. levels
// are greyLevelsOf(bitmap); without them they are worked out for the row.
void greyRow(const BitmapRecord& bitmap, const GreyLevels& levels, int32_t y, uint8_t* out);
void greyRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out);

// Fills out with 3 * width bytes red, green, blue of row y, by the bitmap's sample layout
// (kernelSampleLayoutOf): RGB follows colorOrder (1 = blue first); CMYK is converted as
// PostScript converts DeviceCMYK to DeviceRGB; RGBA is composed over white; palette indices
// beyond the palette are black.
void rgbRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out);

// Fills out with 4 * width bytes red, green, blue, alpha of row y of an RGBA bitmap.
void rgbaRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out);

// The same for a row as the bitmap stores it, given directly (a row a filter delivers to a row
// callback, for a bitmap that holds no storage).
void greyRowOf(const BitmapRecord& bitmap, const GreyLevels& levels, const uint8_t* row,
               uint8_t* out);
void rgbRowOf(const BitmapRecord& bitmap, const uint8_t* row, uint8_t* out);
void rgbaRowOf(const BitmapRecord& bitmap, const uint8_t* row, uint8_t* out);
