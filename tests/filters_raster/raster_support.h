// What the raster filter's tests share: pictures as plain sample arrays, the source rasters
// they are made from, netpbm files, the filter's load as such a picture, Ghostscript's render
// of a page at the image's own resolution, and libjpeg's own decode of a JPEG stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/filters_tiff/sibling_harness.h"

namespace rastertest {

// Samples, one byte each, channels interleaved: 1 grey, 3 RGB, 4 CMYK.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    std::vector<uint8_t> samples;
    bool operator==(const Picture&) const = default;
};

// The source rasters of the tests: smooth ramps with a pattern, so that a swapped, shifted or
// mirrored row or channel shows; Bilevel holds 0 and 255 only, Palette seven colours.
enum class Source { Grey, Rgb, Cmyk, Bilevel, Palette, Grey16Levels };
Picture makeSource(Source source, int32_t width, int32_t height);

// netpbm files of a picture: P4 for bilevel, P5 grey, P6 RGB; raw bytes for CMYK.
std::string netpbmFile(const Picture& picture, bool bilevel);

// The module's load as a picture: grey when every palette entry is grey, else RGB; 32-bit
// bitmaps as CMYK.
Picture bitmapPicture(const BitmapRecord& bitmap);

// Describes where two pictures differ, for a failure message.
std::string difference(const Picture& expected, const Picture& actual);

// Runs a shell command; its exit status.
int run(const std::string& command);
bool onPath(const std::string& program);

// Ghostscript's render of the EPS file, the area of its image calls only (each call's place
// as gs reports it at the image operator; a stack of strips is their union), at the resolution that
// gives it width x height device pixels; grey, RGB or CMYK samples as channels says. Empty picture
// when gs fails.
Picture renderWithGs(const std::string& eps, int32_t width, int32_t height, int32_t channels,
                     const std::string& scratch);

// libjpeg's decode of the first JPEG stream (FF D8 ... FF D9) inside the file.
Picture decodeEmbeddedJpeg(const std::string& file);

} // namespace rastertest
