// PNG output of a kernel bitmap. Indexed bitmaps keep their depth and exactly their palette;
// bitmaps without a palette become grey PNGs of the same depth; RGBA stays 8-bit RGBA; other
// colour becomes 8-bit RGB.
#include "cli/codecs/write_png.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

// The palette as the bitmap holds it; when the bitmap holds its rows, extended with black where
// pixels use indices past its end, which a PNG palette must cover.
void preparePalette(const BitmapRecord& bitmap, PngLayout& layout) {
    uint32_t highest = 0;
    for (int32_t y = 0; bitmap.pixels != nullptr && y < bitmap.height; ++y) {
        const uint8_t* row = displayRow(bitmap, y);
        if (bitmap.bitsPerPixel == 8 && bitmap.width > 0) {
            highest = std::max<uint32_t>(highest, *std::max_element(row, row + bitmap.width));
            continue;
        }
        for (int32_t x = 0; x < bitmap.width; ++x)
            highest = std::max(highest, pixelIndex(row, bitmap.bitsPerPixel, x));
    }
    layout.paletteCount = std::min(1 << bitmap.bitsPerPixel,
                                   std::max(bitmap.paletteCount, static_cast<int>(highest) + 1));
    for (int i = 0; i < std::min(layout.paletteCount, bitmap.paletteCount); ++i) {
        layout.palette[i][0] = bitmap.palette[i].red;
        layout.palette[i][1] = bitmap.palette[i].green;
        layout.palette[i][2] = bitmap.palette[i].blue;
    }
}

} // namespace

bool PngBitmapWriter::begin(const BitmapRecord& format, std::FILE* stream, PngLevel level,
                            std::string* error) {
    format_ = format;
    PngLayout layout;
    layout.width = format.width;
    layout.height = format.height;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    const int32_t samples = kernelSampleLayoutOf(&format);
    if (samples == BITMAP_LAYOUT_GREY || samples == BITMAP_LAYOUT_PALETTE) {
        layout.bitDepth = format.bitsPerPixel;
        layout.colorType =
            samples == BITMAP_LAYOUT_PALETTE ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
            preparePalette(format, layout);
    } else if (samples == BITMAP_LAYOUT_RGBA) {
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    colorType_ = layout.colorType;
    return png_.begin(stream, layout, level, error);
}

bool PngBitmapWriter::row(const uint8_t* stored, std::string* error) {
    if (colorType_ == PNG_COLOR_TYPE_RGB)
        rgbRowOf(format_, stored, png_.row());
    else if (colorType_ == PNG_COLOR_TYPE_RGB_ALPHA)
        rgbaRowOf(format_, stored, png_.row());
    else
        std::memcpy(png_.row(), stored, png_.rowBytes());
    return png_.putRow(error);
}

bool PngBitmapWriter::finish(std::string* error) {
    return png_.finish(error);
}

bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error) {
    PngBitmapWriter writer;
    if (!writer.begin(bitmap, stream, level, error))
        return false;
    for (int32_t y = 0; y < bitmap.height; ++y)
        if (!writer.row(displayRow(bitmap, y), error))
            return false;
    return writer.finish(error);
}
