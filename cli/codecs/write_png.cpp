// PNG output of a kernel bitmap. Indexed bitmaps keep their depth and exactly their palette;
// bitmaps without a palette become grey PNGs of the same depth; RGBA stays 8-bit RGBA; other
// colour becomes 8-bit RGB.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "cli/codecs/png/png_stream.h"
#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

// The palette as the bitmap holds it; extended with black only when pixels use indices past
// its end, which a PNG palette must cover.
void preparePalette(const BitmapRecord& bitmap, PngLayout& layout) {
    const int limit = 1 << bitmap.bitsPerPixel;
    uint32_t highest = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = displayRow(bitmap, y);
        if (bitmap.bitsPerPixel == 8 && bitmap.width > 0) {
            highest = std::max<uint32_t>(highest, *std::max_element(row, row + bitmap.width));
            continue;
        }
        for (int32_t x = 0; x < bitmap.width; ++x)
            highest = std::max(highest, pixelIndex(row, bitmap.bitsPerPixel, x));
    }
    layout.paletteCount =
        std::min(limit, std::max(bitmap.paletteCount, static_cast<int>(highest) + 1));
    for (int i = 0; i < std::min(layout.paletteCount, bitmap.paletteCount); ++i) {
        layout.palette[i][0] = bitmap.palette[i].red;
        layout.palette[i][1] = bitmap.palette[i].green;
        layout.palette[i][2] = bitmap.palette[i].blue;
    }
}

} // namespace

bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error) {
    PngLayout layout;
    layout.width = bitmap.width;
    layout.height = bitmap.height;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    const int32_t samples = kernelSampleLayoutOf(&bitmap);
    if (samples == BITMAP_LAYOUT_GREY || samples == BITMAP_LAYOUT_PALETTE) {
        layout.bitDepth = bitmap.bitsPerPixel;
        layout.colorType =
            samples == BITMAP_LAYOUT_PALETTE ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
            preparePalette(bitmap, layout);
    } else if (samples == BITMAP_LAYOUT_RGBA) {
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    PngStream png;
    if (!png.begin(stream, layout, level, error))
        return false;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (layout.colorType == PNG_COLOR_TYPE_RGB)
            rgbRow(bitmap, y, png.row());
        else if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
            rgbaRow(bitmap, y, png.row());
        else
            std::memcpy(png.row(), displayRow(bitmap, y), png.rowBytes());
        if (!png.putRow(error))
            return false;
    }
    return png.finish(error);
}
