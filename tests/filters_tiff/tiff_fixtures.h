// TIFF files written by the test through libtiff, and libtiff's own RGBA decoding of any TIFF
// as the reference the filter's rows must equal.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace siblingtest {

struct TiffSpec {
    const char* name;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool alpha = false;             // the last sample is unassociated alpha
    bool eightBitColourMap = false; // colour map values below 256, as some writers store them
    uint32_t width = 37;            // odd sizes, so that rows end inside a byte
    uint32_t height = 23;
};

// Writes a patterned image of that layout; false when libtiff refuses.
bool writeTiff(const std::string& path, const TiffSpec& spec);

// The samples writeTiff stores for an 8-bit contiguous layout, rows without padding.
std::vector<uint8_t> storedSamples(const TiffSpec& spec);

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb; // top row first
};

// libtiff's RGBA reader on the first image of the file, top row first, composed over white
// where it has alpha.
bool decodeWithLibtiff(const std::string& path, RgbImage* image);

} // namespace siblingtest
