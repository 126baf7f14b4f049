// PGM and PPM input: raw (P5, P6) and plain (P2, P3), any maxval up to 65535, scaled to 8 bits.
#include <cctype>
#include <cstdint>
#include <vector>

#include "cli/image_reader.h"

namespace {

// Skips blanks and comments, then reads one decimal number; -1 when there is none.
long long readNumber(std::FILE* stream) {
    int c = std::getc(stream);
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r')
                c = std::getc(stream);
        }
        c = std::getc(stream);
    }
    if (c == EOF || !std::isdigit(c))
        return -1;
    long long value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return -1;
        c = std::getc(stream);
    }
    if (c != EOF)
        std::ungetc(c, stream);
    return value;
}

// Reads count samples of one row into out, 8 bits each.
bool readSamples(std::FILE* stream, bool plain, int maxval, size_t count, uint8_t* out) {
    if (!plain && maxval == 255)
        return std::fread(out, 1, count, stream) == count;
    const auto scale = [maxval](long long v) {
        v = v > maxval ? maxval : v;
        return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    if (plain) {
        for (size_t i = 0; i < count; ++i) {
            const long long v = readNumber(stream);
            if (v < 0)
                return false;
            out[i] = scale(v);
        }
        return true;
    }
    const size_t width = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> raw(count * width);
    if (std::fread(raw.data(), 1, raw.size(), stream) != raw.size())
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = scale(width == 2 ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i]);
    return true;
}

} // namespace

bool readPnm(std::FILE* stream, BitmapRecord* bitmap, ImageFacts* facts, std::string* error) {
    char magic[2] = {};
    if (std::fread(magic, 1, 2, stream) != 2) {
        *error = "not a PGM or PPM file";
        return false;
    }
    const bool plain = magic[1] == '2' || magic[1] == '3';
    const bool colour = magic[1] == '3' || magic[1] == '6';
    const long long width = readNumber(stream);
    const long long height = readNumber(stream);
    const long long maxval = readNumber(stream);
    if (width < 0 || height < 0 || maxval < 1 || maxval > 65535) {
        *error = "bad PGM/PPM header";
        return false;
    }
    // Exactly one blank ends the header of a raw file; the samples follow.
    const int separator = std::getc(stream);
    if (separator == EOF || !std::isspace(separator)) {
        *error = "bad PGM/PPM header";
        return false;
    }
    if (!initInputBitmap(bitmap, width, height, colour ? 24 : 8, error))
        return false;
    for (long long top = 255; top < maxval; top = top * 2 + 1)
        facts->sampleBits = facts->sampleBits + 1;
    const size_t samples = static_cast<size_t>(width) * (colour ? 3 : 1);
    // Rows without padding take one read for the whole picture.
    if (!plain && maxval == 255 && static_cast<size_t>(bitmap->rowStride) == samples) {
        const size_t total = samples * static_cast<size_t>(bitmap->height);
        if (std::fread(bitmap->pixels, 1, total, stream) == total)
            return true;
        *error = "truncated pixel data";
        return false;
    }
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = bitmap->pixels + static_cast<size_t>(y) * bitmap->rowStride;
        if (!readSamples(stream, plain, static_cast<int>(maxval), samples, row)) {
            *error = "truncated pixel data (row " + std::to_string(y) + " of " +
                     std::to_string(height) + ")";
            return false;
        }
    }
    return true;
}
