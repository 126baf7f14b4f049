// PNG output of a kernel bitmap. Indexed bitmaps keep their depth and exactly their palette,
// unless every entry is grey: those are grey PNGs, as the picture is; bitmaps without a palette
// become grey PNGs of the same depth; RGBA stays 8-bit RGBA; other colour becomes 8-bit RGB.
#include "cli/codecs/write_png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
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

// Whether index i of a depth's indices is grey level i * 255 / (2^depth - 1), as a grey PNG of
// that depth reads it: then the indices are the grey samples as they stand.
bool isGreyRamp(const GreyLevels& levels, int32_t bitsPerPixel) {
    const uint32_t top = (1u << bitsPerPixel) - 1;
    for (uint32_t i = 0; i <= top; ++i) {
        if (levels.level[i] != i * 255 / top)
            return false;
    }
    return true;
}

// Dots per inch as pHYs holds them, rounded as libpng's own conversion rounds; 0 for none.
uint32_t pixelsPerMetre(double dotsPerInch) {
    if (!(dotsPerInch > 0.0) || dotsPerInch > 1e6)
        return 0;
    return static_cast<uint32_t>(std::lround(dotsPerInch / 0.0254));
}

} // namespace

bool PngBitmapWriter::begin(const BitmapRecord& format, std::FILE* stream, PngLevel level,
                            const CodecResolution* resolution, std::string* error) {
    format_ = format;
    PngLayout layout;
    layout.width = format.width;
    layout.height = format.height;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    rows_ = Rows::Rgb;
    const int32_t samples = kernelSampleLayoutOf(&format);
    if (samples == BITMAP_LAYOUT_PALETTE && bitmapIsGrey(format)) {
        // A palette of greys only holds a grey picture: each pixel becomes its grey level, at
        // the same depth when the indices already are the levels.
        levels_ = greyLevelsOf(format);
        layout.colorType = PNG_COLOR_TYPE_GRAY;
        const bool ramp = isGreyRamp(levels_, format.bitsPerPixel);
        layout.bitDepth = ramp ? format.bitsPerPixel : 8;
        rows_ = ramp ? Rows::Copied : Rows::GreyLevels;
    } else if (samples == BITMAP_LAYOUT_GREY || samples == BITMAP_LAYOUT_PALETTE) {
        layout.bitDepth = format.bitsPerPixel;
        layout.colorType =
            samples == BITMAP_LAYOUT_PALETTE ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
            preparePalette(format, layout);
        rows_ = Rows::Copied;
    } else if (samples == BITMAP_LAYOUT_RGBA) {
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        rows_ = Rows::Rgba;
    }
    if (resolution != nullptr) {
        layout.xPixelsPerMetre = pixelsPerMetre(resolution->xDpi);
        layout.yPixelsPerMetre = pixelsPerMetre(resolution->yDpi);
    }
    return png_.begin(stream, layout, level, error);
}

bool PngBitmapWriter::row(const uint8_t* stored, std::string* error) {
    switch (rows_) {
    case Rows::Rgb:
        rgbRowOf(format_, stored, png_.row());
        break;
    case Rows::Rgba:
        rgbaRowOf(format_, stored, png_.row());
        break;
    case Rows::GreyLevels:
        greyRowOf(format_, levels_, stored, png_.row());
        break;
    case Rows::Copied:
        std::memcpy(png_.row(), stored, png_.rowBytes());
        break;
    }
    return png_.putRow(error);
}

bool PngBitmapWriter::finish(std::string* error) {
    return png_.finish(error);
}

bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error) {
    PngBitmapWriter writer;
    if (!writer.begin(bitmap, stream, level, nullptr, error))
        return false;
    for (int32_t y = 0; y < bitmap.height; ++y)
        if (!writer.row(displayRow(bitmap, y), error))
            return false;
    return writer.finish(error);
}
