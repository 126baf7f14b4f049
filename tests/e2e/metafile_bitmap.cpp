/*
 * Walks a Windows metafile in memory record by record until it meets one that carries a
 * device-independent bitmap, then unpacks that bitmap into top-first RGB. The walker hands the
 * decoder the bitmap's start and the record's end, and nothing is read beyond that end. Failures
 * return false with a reason in the error string, which success leaves untouched.
 */
#include "tests/e2e/metafile_bitmap.h"

#include <cstdlib>

namespace e2e {

namespace {

constexpr uint32_t kPlaceableMagic = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr uint32_t kStretchDib = 0x0F43;
constexpr uint32_t kDibStretchBlt = 0x0B41;
constexpr uint32_t kDibBitBlt = 0x0940;

// Neither reader checks bounds, so callers must first establish that the bytes exist.
uint32_t get16(const Bytes& in, size_t at) {
    return uint32_t{in[at]} | (uint32_t{in[at + 1]} << 8);
}

uint32_t get32(const Bytes& in, size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

// Bytes before the bitmap in each record's parameters (raster operation, sizes, positions).
size_t bitmapParameterOffset(uint32_t function) {
    // Zero doubles as "no bitmap here", which the record walk relies on to move on to the next
    // record.
    switch (function) {
    case kStretchDib:
        return 22; // rop, usage, source and destination rectangles
    case kDibStretchBlt:
        return 20; // rop, source and destination rectangles
    case kDibBitBlt:
        return 16; // rop, source origin, size, destination origin
    default:
        return 0;
    }
}

bool decodeDib(const Bytes& in, size_t at, size_t end, Image* image, std::string* error) {
    // Also catches a record too short for its own parameters, since the start then lies beyond the
    // end.
    if (end < at + 40 || get32(in, at) < 40) {
        *error = "the bitmap has no BITMAPINFOHEADER";
        return false;
    }
    // The palette is found through the stated header size, so headers longer than 40 bytes work
    // too.
    const size_t headerBytes = get32(in, at);
    const auto width = static_cast<int32_t>(get32(in, at + 4));
    const auto signedHeight = static_cast<int32_t>(get32(in, at + 8));
    const uint32_t bits = get16(in, at + 14);
    const uint32_t compression = get32(in, at + 16);
    const uint32_t used = get32(in, at + 32);
    const int32_t height = std::abs(signedHeight);
    if (compression != 0 || width <= 0 || height == 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        *error = "a bitmap the test does not read: " + std::to_string(bits) +
                 " bits, compression " + std::to_string(compression);
        return false;
    }
    // A zero count means a full palette, such as 16 entries at 4 bits; at 24 and 32 bits the
    // pixels directly follow the header.
    const size_t colours = bits <= 8 ? (used != 0 ? used : (1u << bits)) : 0;
    const size_t paletteAt = at + headerBytes;
    const size_t pixelsAt = paletteAt + colours * 4;
    // Rows are padded to four bytes: 37 pixels of 24 bits take 111 bytes and are stored in 112.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if (end < pixelsAt + stride * static_cast<size_t>(height)) {
        *error = "the bitmap's pixels run past its record";
        return false;
    }
    image->width = width;
    image->height = height;
    image->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Positive heights store the bottom row first.
        const int32_t stored = signedHeight > 0 ? height - 1 - y : y;
        const size_t row = pixelsAt + stride * static_cast<size_t>(stored);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = &image->rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (bits >= 24) {
                const size_t pixel = row + static_cast<size_t>(x) * (bits / 8);
                out[0] = in[pixel + 2];
                out[1] = in[pixel + 1];
                out[2] = in[pixel];
                continue;
            }
            const size_t bit = static_cast<size_t>(x) * bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12, so the
            // second byte is shifted by 0 and its low half is the index.
            const uint32_t index = (in[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= colours) {
                *error = "a palette index beyond the palette";
                return false;
            }
            const size_t entry = paletteAt + index * 4;
            out[0] = in[entry + 2];
            out[1] = in[entry + 1];
            out[2] = in[entry];
        }
    }
    return true;
}

} // namespace

bool firstMetafileBitmap(const Bytes& metafile, Image* image, std::string* error) {
    size_t at = 0;
    if (metafile.size() >= kPlaceableBytes && get32(metafile, 0) == kPlaceableMagic)
        at = kPlaceableBytes;
    if (metafile.size() < at + 18) {
        *error = "no metafile header";
        return false;
    }
    // The offset still points at the standard header, so a 9-word header after a placeable one
    // puts the first record at 22 + 18 = 40.
    at += get16(metafile, at + 2) * 2; // header size in words
    while (at + 6 <= metafile.size()) {
        const size_t recordBytes = size_t{get32(metafile, at)} * 2;
        const uint32_t function = get16(metafile, at + 4);
        // A size below the six bytes of size and function would stall the walk or misalign it.
        if (recordBytes < 6 || at + recordBytes > metafile.size())
            break;
        const size_t parameters = bitmapParameterOffset(function);
        // The first bitmap record decides the result; if it cannot be decoded, later ones are not
        // tried.
        if (parameters != 0)
            return decodeDib(metafile, at + 6 + parameters, at + recordBytes, image, error);
        if (function == 0)
            break; // end of file record
        at += recordBytes;
    }
    *error = "no bitmap record in the metafile";
    return false;
}

} // namespace e2e
