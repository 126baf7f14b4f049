/*
 * Builds repeatable images and spells them as text EPS files, so that a test can compare decoded
 * rows with the originals. The shape in a HexImage drives both the row length and the operator
 * line, and hexEpsText joins header, statement and digits in the layout a HexSpelling asks for.
 */
#include "tests/text/hex_fixture.h"

namespace text_test {

HexImage makeImage(int32_t width, int32_t height, int32_t bitsPerSample, int32_t components,
                   uint32_t seed) {
    HexImage image;
    image.width = width;
    image.height = height;
    image.bitsPerSample = bitsPerSample;
    image.components = components;
    // Unsigned arithmetic wraps by definition, so a seed gives the same rows everywhere.
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(rowBytesOf(image));
        for (uint8_t& byte : row) {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat quickly, so bits 16 to 23 are used.
            byte = static_cast<uint8_t>(state >> 16);
        }
        image.rows.push_back(row);
    }
    return image;
}

size_t rowBytesOf(const HexImage& image) {
    // Components count only at 8 bits: 3 pixels of three take 9 bytes, but 5 colour pixels at 4
    // bits take 20 bits, rounded up to 3 bytes.
    const int64_t bits = int64_t{image.width} * image.bitsPerSample *
                         (image.bitsPerSample == 8 ? image.components : 1);
    return static_cast<size_t>((bits + 7) / 8);
}

std::string imageStatement(const HexImage& image) {
    const std::string w = std::to_string(image.width);
    const std::string h = std::to_string(image.height);
    std::string line = w + " " + h + " " + std::to_string(image.bitsPerSample) + " [" + w +
                       " 0 0 -" + h + " 0 " + h + "] {currentfile picstr readhexstring pop}";
    if (image.components == 1)
        line += " image";
    else
        line += " false " + std::to_string(image.components) + " colorimage";
    return line + "\r\n";
}

std::string hexEpsText(const HexImage& image, const HexSpelling& spelling, int64_t digits) {
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    const char* table = spelling.lowerCase ? lower : upper;
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n" + imageStatement(image);
    int64_t written = 0;
    for (const std::vector<uint8_t>& row : image.rows) {
        int32_t onLine = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            for (const int shift : {4, 0}) {
                // Checked before each digit, so the text can stop inside a byte, without line end
                // or trailer.
                if (digits >= 0 && written == digits)
                    return text;
                text += table[(row[i] >> shift) & 15];
                ++written;
                ++onLine;
                if (spelling.digitsPerLine > 0 && onLine == spelling.digitsPerLine) {
                    text += spelling.separator;
                    onLine = 0;
                }
            }
            text += spelling.between;
        }
        // A row that ended on a full line already has its separator.
        if (onLine > 0 || spelling.digitsPerLine == 0)
            text += spelling.separator;
    }
    return text + spelling.trailer;
}

} // namespace text_test
