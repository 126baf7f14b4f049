// What a TIFF image is and how the filter delivers it: its rows as they are (bilevel, grey and
// palette images of 1, 4 or 8 bits, 8-bit RGB), widened to 8-bit indices (2-bit and 16-bit
// grey, 2-bit palette), or, for every other layout libtiff can decode, as 24-bit RGB from
// libtiff's RGBA reader.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "eps/filter/filter_types.h"

enum class TiffPath {
    Scanlines,   // rows as libtiff reads them
    Widened,     // 2 or 16 bits per sample, widened to one byte a pixel
    RgbaFallback // libtiff's RGBA reader, delivered as 24-bit RGB
};

struct TiffLayout {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    TiffPath path = TiffPath::RgbaFallback;
    int32_t outputBitsPerPixel = 24;
    int32_t paletteCount = 0; // 0: no palette
    PaletteEntry palette[256] = {};
};

// Reads the first directory's tags and picks the path. RC_OK; RC_BAD_FORMAT for a layout or a
// compression that libtiff cannot decode, or an empty image; RC_NO_MEMORY for an image above
// the siblings' size bound.
[[nodiscard]] int32_t describeTiff(TIFF* tiff, TiffLayout* layout);

// Name of the compression scheme for the file information ("None", "LZW", "PackBits", ...).
[[nodiscard]] const char* compressionName(uint16_t compression);
