// What a TIFF image is and how the filter delivers it: its rows as they are (bilevel, grey and
// palette images of 1, 4 or 8 bits, 8-bit RGB), widened to 8-bit indices (2-bit and 16-bit
// grey, 2-bit palette), 8-bit grey or RGB with an alpha sample read as stored, or, for every
// other layout libtiff can decode, from libtiff's RGBA reader. An image with an alpha channel
// is delivered as 32-bit RGBA (straight alpha) when the load options ask for a transparent
// background, and otherwise as 24-bit RGB composed over white.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "eps/filter/filter_types.h"

enum class TiffPath {
    Scanlines,      // rows as libtiff reads them
    Widened,        // 2 or 16 bits per sample, widened to one byte a pixel
    AlphaScanlines, // 8-bit grey or RGB followed by an alpha sample, contiguous
    RgbaFallback    // libtiff's RGBA reader, whose colours are premultiplied by alpha
};

enum class TiffAlpha {
    None,
    Straight,     // unassociated alpha: colours as they are
    Premultiplied // associated alpha, or what libtiff's RGBA reader gives for any alpha
};

struct TiffLayout {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    TiffPath path = TiffPath::RgbaFallback;
    TiffAlpha alpha = TiffAlpha::None;
    bool keepAlpha = false; // delivered as RGBA; else composed over white
    int32_t outputBitsPerPixel = 24;
    int32_t paletteCount = 0; // 0: no palette
    PaletteEntry palette[256] = {};
};

// Reads the first directory's tags and picks the path; an alpha channel is kept when
// transparent. RC_OK; RC_BAD_FORMAT for a layout or a compression that libtiff cannot decode,
// or an empty image; RC_NO_MEMORY for an image above the siblings' size bound.
[[nodiscard]] int32_t describeTiff(TIFF* tiff, bool transparent, TiffLayout* layout);

// Name of the compression scheme for the file information ("None", "LZW", "PackBits", ...).
[[nodiscard]] const char* compressionName(uint16_t compression);
