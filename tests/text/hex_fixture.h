// Text EPS files with hexadecimal samples, written the way various writers spell them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace text_test {

struct HexImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerSample = 8;
    int32_t components = 1; // 1: image; 3 or 4: colorimage
    std::vector<std::vector<uint8_t>> rows;
};

// How the digits are laid out.
struct HexSpelling {
    int32_t digitsPerLine = 120; // 0: one line per row
    bool lowerCase = false;
    std::string separator = "\r\n"; // between lines
    std::string between;            // between every two digit pairs
    std::string trailer = "%%Trailer\r\nshowpage\r\n";
};

// Rows of bytes for an image of that shape, filled from seed.
HexImage makeImage(int32_t width, int32_t height, int32_t bitsPerSample, int32_t components,
                   uint32_t seed);

// Bytes per row of the image's samples.
size_t rowBytesOf(const HexImage& image);

// The image statement line, CR LF included.
std::string imageStatement(const HexImage& image);

// Header line, image statement, then the samples; digits is how many sample digits to write
// (-1: all of them).
std::string hexEpsText(const HexImage& image, const HexSpelling& spelling = {},
                       int64_t digits = -1);

} // namespace text_test
