// Grey and RGB rows of a loaded kernel bitmap.
#include "cli/raster_rows.h"

#include <algorithm>
#include <cstring>

#include "host/obrilk.h"
#include "host/pixel_colours.h"

namespace {

using obrilk::cmykComponent;
using obrilk::overWhite;

// Grey ramps and palettes are the two layouts whose pixels are indices of 1, 4 or 8 bits; in the
// others a pixel holds its own components and pixelIndex does not apply.
bool hasIndices(const BitmapRecord& bitmap) {
    const int32_t layout = kernelSampleLayoutOf(&bitmap);
    return layout == BITMAP_LAYOUT_GREY || layout == BITMAP_LAYOUT_PALETTE;
}

// Grey level of index in a bitmap without a palette: 1-bit is black and white, 4 and 8-bit
// are ramps from black to white, as the kernel's own grey conversion reads them.
uint8_t rampGrey(int32_t bitsPerPixel, uint32_t index) {
    // The largest index maps to 255 at each depth: index 1 of a 1-bit bitmap gives 255, index 7 of
    // a 4-bit one gives 7 * 255 / 15 = 119, and an 8-bit index gives itself.
    const uint32_t top = (1u << bitsPerPixel) - 1;
    return static_cast<uint8_t>(index * 255 / top);
}

// Single lookup behind both the grey table and the RGB rows, so the two agree on ramps and on
// indices outside the palette.
PaletteEntry paletteColour(const BitmapRecord& bitmap, uint32_t index) {
    if (kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_GREY) {
        const uint8_t grey = rampGrey(bitmap.bitsPerPixel, index);
        return PaletteEntry{grey, grey, grey, 0};
    }
    // The count is capped at 256 entries, and an index at or past it becomes black instead of
    // reading beyond the palette.
    if (index >= static_cast<uint32_t>(std::min(bitmap.paletteCount, 256)))
        return PaletteEntry{0, 0, 0, 0};
    return bitmap.palette[index];
}

} // namespace

// Palette entries are judged whether or not a pixel uses them, so one coloured entry makes the
// answer false even for a picture that shows only greys. An empty palette counts as grey, since
// its indices all read as black.
bool bitmapIsGrey(const BitmapRecord& bitmap) {
    if (!hasIndices(bitmap))
        return false;
    if (kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_GREY)
        return true;
    const int32_t count = std::min(bitmap.paletteCount, 256);
    for (int32_t i = 0; i < count; ++i) {
        const PaletteEntry& entry = bitmap.palette[i];
        if (entry.red != entry.green || entry.green != entry.blue)
            return false;
    }
    return true;
}

const uint8_t* displayRow(const BitmapRecord& bitmap, int32_t y) {
    // With height 100 stored bottom-up, display row 0 is stored row 99 and row 99 is stored row 0.
    // y must lie in 0 to height - 1, as nothing here checks it.
    const int32_t stored = bitmap.viewPerspective == VIEW_BOTTOM_UP ? bitmap.height - 1 - y : y;
    // Both factors are widened before multiplying, so the offset of a large bitmap does not
    // overflow 32 bits.
    return bitmap.pixels + static_cast<size_t>(stored) * static_cast<size_t>(bitmap.rowStride);
}

uint32_t pixelIndex(const uint8_t* row, int32_t bitsPerPixel, int32_t x) {
    switch (bitsPerPixel) {
    case 1:
        // Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        // An even x takes the high half of the byte, an odd x the low half.
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
    default:
        return row[x];
    }
}

GreyLevels greyLevelsOf(const BitmapRecord& bitmap) {
    GreyLevels levels{};
    levels.identity = bitmap.bitsPerPixel == 8;
    if (!hasIndices(bitmap))
        return levels;
    const uint32_t entries = 1u << bitmap.bitsPerPixel;
    for (uint32_t i = 0; i < entries; ++i) {
        // Red alone is enough because the callers' bitmaps have red = green = blue in each entry.
        levels.level[i] = paletteColour(bitmap, i).red;
        // One differing level clears identity for good. An 8-bit palette with fewer than 256
        // entries never keeps it, as index 255 then reads as 0.
        levels.identity = levels.identity && levels.level[i] == i;
    }
    return levels;
}

void greyRow(const BitmapRecord& bitmap, const GreyLevels& levels, int32_t y, uint8_t* out) {
    greyRowOf(bitmap, levels, displayRow(bitmap, y), out);
}

// Takes the quickest way the table allows: a plain copy, a lookup per byte, or unpacking packed
// pixels first. The levels must come from this same bitmap, or the copy may be chosen wrongly.
void greyRowOf(const BitmapRecord& bitmap, const GreyLevels& levels, const uint8_t* row,
               uint8_t* out) {
    const size_t width = static_cast<size_t>(bitmap.width);
    if (levels.identity) {
        std::memcpy(out, row, width);
    } else if (bitmap.bitsPerPixel == 8) {
        for (size_t x = 0; x < width; ++x)
            out[x] = levels.level[row[x]];
    } else {
        for (int32_t x = 0; x < bitmap.width; ++x)
            out[x] = levels.level[pixelIndex(row, bitmap.bitsPerPixel, x)];
    }
}

void greyRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out) {
    // Builds the whole table again on each call, so a loop over many rows should build it once and
    // use the other overload.
    greyRow(bitmap, greyLevelsOf(bitmap), y, out);
}

void rgbRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out) {
    rgbRowOf(bitmap, displayRow(bitmap, y), out);
}

void rgbRowOf(const BitmapRecord& bitmap, const uint8_t* row, uint8_t* out) {
    const int32_t width = bitmap.width;
    const bool bgr = bitmap.colorOrder == 1;
    switch (kernelSampleLayoutOf(&bitmap)) {
    case BITMAP_LAYOUT_RGB:
        // Rows in RGB order are the output's as they are.
        if (!bgr) {
            std::memcpy(out, row, 3 * static_cast<size_t>(std::max(width, 0)));
            break;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
        }
        break;
    case BITMAP_LAYOUT_CMYK:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 4 * static_cast<size_t>(x);
            out[3 * x] = cmykComponent(p[0], p[3]);
            // Byte 3 is the black component, which goes into each of the three results; colorOrder
            // plays no part in this layout.
            out[3 * x + 1] = cmykComponent(p[1], p[3]);
            out[3 * x + 2] = cmykComponent(p[2], p[3]);
        }
        break;
    case BITMAP_LAYOUT_RGBA:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 4 * static_cast<size_t>(x);
            out[3 * x] = overWhite(bgr ? p[2] : p[0], p[3]);
            // Green is the middle byte in either order, so only red and blue depend on bgr.
            out[3 * x + 1] = overWhite(p[1], p[3]);
            out[3 * x + 2] = overWhite(bgr ? p[0] : p[2], p[3]);
        }
        break;
    default: {
        PaletteEntry colours[256];
        // Filling 1 << bitsPerPixel entries is enough, because pixelIndex cannot return more than
        // that depth allows: 16 entries cover a 4-bit row.
        for (uint32_t i = 0; i < (1u << bitmap.bitsPerPixel); ++i)
            colours[i] = paletteColour(bitmap, i);
        for (int32_t x = 0; x < width; ++x) {
            const PaletteEntry colour = colours[pixelIndex(row, bitmap.bitsPerPixel, x)];
            out[3 * x] = colour.red;
            out[3 * x + 1] = colour.green;
            out[3 * x + 2] = colour.blue;
        }
        break;
    }
    }
}

void rgbaRow(const BitmapRecord& bitmap, int32_t y, uint8_t* out) {
    rgbaRowOf(bitmap, displayRow(bitmap, y), out);
}

// Reorders the colours but leaves alpha and the components uncomposed, unlike rgbRowOf. The layout
// is not checked, so the row must hold four bytes a pixel.
void rgbaRowOf(const BitmapRecord& bitmap, const uint8_t* row, uint8_t* out) {
    const bool bgr = bitmap.colorOrder == 1;
    for (int32_t x = 0; x < bitmap.width; ++x) {
        const uint8_t* p = row + 4 * static_cast<size_t>(x);
        out[4 * x] = bgr ? p[2] : p[0];
        out[4 * x + 1] = p[1];
        out[4 * x + 2] = bgr ? p[0] : p[2];
        out[4 * x + 3] = p[3];
    }
}
