/*
 * Turns the bytes of a stored bitmap into RGB rows in two steps that share one DibLayout.
 * readDibLayout checks the header and the sizes and notes where the colour table and the pixel
 * data start; decodeDib then relies on those checks and tests little again, so it must only get a
 * layout for which readDibLayout returned true. The layout points into the caller's bytes rather
 * than copying them, so they must stay in place until decoding ends. Plain rows go through
 * decodeRow and run-length data through decodeRle, and both place their pixels through Writer,
 * which handles row order and palette lookup.
 */
#include "filters/wmf/dib.h"

#include <algorithm>
#include <cstring>

namespace wmf_filter {
namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

bool isRunLength(uint32_t compression) {
    return compression == kRle8 || compression == kRle4;
}

// Bytes of one stored row, padded to 32 bits.
size_t rowBytes(const DibLayout& layout) {
    // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes. The widening to size_t comes before the multiplication, so the product
    // is not formed in 32 bits.
    return ((static_cast<size_t>(layout.width) * layout.bitsPerPixel + 31) / 32) * 4;
}

// Built from single bytes, least significant first, so neither the alignment of p nor the byte
// order of the machine matters.
uint32_t read16(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

uint32_t read32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool depthAllowed(int32_t bitsPerPixel, uint32_t compression) {
    switch (compression) {
    case kRgb:
        return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
               bitsPerPixel == 24 || bitsPerPixel == 32;
    case kRle8:
        return bitsPerPixel == 8;
    case kRle4:
        return bitsPerPixel == 4;
    case kBitFields:
        return bitsPerPixel == 16 || bitsPerPixel == 32;
    default:
        return false;
    }
}

// One channel from a packed pixel, scaled from the mask's width to 8 bits.
uint8_t maskedChannel(uint32_t pixel, uint32_t mask) {
    // A zero mask has no lowest set bit, so the search below would never find one.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const uint32_t top = mask >> shift;
    const uint32_t value = (pixel & mask) >> shift;
    // Adding top / 2 rounds to the nearest value. With mask 0x7C00 the shift is 10 and top is 31,
    // so a channel value of 16 gives (4080 + 15) / 31 = 132, and 31 gives exactly 255.
    return static_cast<uint8_t>((uint64_t{value} * 255 + top / 2) / top);
}

struct Writer {
    const DibLayout& layout;
    uint8_t* rgb;

    // Row in stored order (0 = first stored row) to row from the top.
    uint8_t* at(int32_t storedRow, int32_t x) const {
        // In a bottom-up bitmap of height 10, stored row 0 becomes row 9 from the top.
        const int32_t row = layout.topDown ? storedRow : layout.height - 1 - storedRow;
        return rgb + (static_cast<size_t>(row) * layout.width + x) * 3;
    }
    void put(int32_t storedRow, int32_t x, uint32_t index) const {
        uint8_t* out = at(storedRow, x);
        // A short colour table is legal, so a pixel value may lie past its end; such pixels become
        // black instead of reading beyond the table.
        if (static_cast<int32_t>(index) >= layout.paletteCount) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const uint8_t* entry = layout.palette + index * layout.paletteEntryBytes;
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
    }
};

void decodeRow(const DibLayout& layout, const Writer& writer, const uint8_t* row,
               int32_t storedRow) {
    for (int32_t x = 0; x < layout.width; ++x) {
        switch (layout.bitsPerPixel) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
            writer.put(storedRow, x, (row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            // Even columns take the high half of the byte, odd columns the low half.
            writer.put(storedRow, x, (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xF);
            break;
        case 8:
            writer.put(storedRow, x, row[x]);
            break;
        case 24: {
            uint8_t* out = writer.at(storedRow, x);
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3];
            break;
        }
        default: { // 16 and 32 bits through their masks
            const uint32_t pixel =
                layout.bitsPerPixel == 16 ? read16(row + x * 2) : read32(row + x * 4);
            uint8_t* out = writer.at(storedRow, x);
            for (int c = 0; c < 3; ++c)
                out[c] = maskedChannel(pixel, layout.masks[c]);
            break;
        }
        }
    }
}

// Run-length rows: pairs (count, value), escapes 0 0 end of row, 0 1 end of bitmap,
// 0 2 dx dy move, 0 n n literal values padded to 16 bits. Values that fall outside the
// bitmap are dropped; the bitmap ends where the data ends. The column stops at the width:
// data that never ends its row would otherwise carry it past any integer.
void decodeRle(const DibLayout& layout, const Writer& writer) {
    const bool four = layout.compression == kRle4;
    const uint8_t* p = layout.bits;
    const uint8_t* end = layout.bits + layout.bitsLength;
    int32_t x = 0;
    int32_t y = 0;
    // Of count values from the column on, those that still fall inside the row.
    const auto inRow = [&](uint32_t count) {
        // x never exceeds the width, because every advance of it is limited by this function; the
        // subtraction therefore cannot go negative and wrap to a huge unsigned count.
        return std::min(count, static_cast<uint32_t>(layout.width - x));
    };
    const auto put = [&](uint32_t index) {
        if (y < layout.height)
            writer.put(y, x, index);
        ++x;
    };
    while (end - p >= 2 && y < layout.height) {
        const uint32_t count = p[0];
        const uint32_t value = p[1];
        p += 2;
        if (count != 0) {
            // n is fixed before the loop, since put moves x. In the 4-bit form the two halves of
            // value alternate, high half first: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0, n = inRow(count); i < n; ++i)
                put(four ? ((i & 1) != 0 ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - p < 2)
                break;
            x += static_cast<int32_t>(inRow(p[0]));
            // This can carry y past the last row; the loop condition then ends the decoding before
            // anything is written there.
            y += p[1];
            p += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            // Five 4-bit literals take 3 bytes and are padded to 4.
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (static_cast<size_t>(end - p) < padded)
                break;
            for (uint32_t i = 0, n = inRow(value); i < n; ++i)
                put(four ? ((i & 1) != 0 ? p[i / 2] & 0xF : p[i / 2] >> 4) : p[i]);
            // Skips the whole literal block even when the row's edge cut the copying short, so the
            // next pair is read from its proper place.
            p += padded;
        }
    }
}

} // namespace

bool readDibLayout(const uint8_t* data, size_t length, DibLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    if (data == nullptr || length < 12)
        return false;
    // The first field is the header's own size, which tells the 12-byte form, with its 16-bit
    // sizes, from the longer ones.
    const uint32_t headerSize = read32(data);
    uint32_t colorsUsed = 0;
    size_t tableOffset = headerSize;
    if (headerSize == 12) {
        layout->width = static_cast<int32_t>(read16(data + 4));
        layout->height = static_cast<int32_t>(read16(data + 6));
        layout->bitsPerPixel = static_cast<int32_t>(read16(data + 10));
        layout->paletteEntryBytes = 3;
    } else {
        if (headerSize < 40 || headerSize > length)
            return false;
        const auto width = static_cast<int32_t>(read32(data + 4));
        const auto height = static_cast<int32_t>(read32(data + 8));
        // The negation below would overflow for this one value.
        if (height == INT32_MIN)
            return false;
        layout->width = width;
        layout->topDown = height < 0;
        layout->height = height < 0 ? -height : height;
        layout->bitsPerPixel = static_cast<int32_t>(read16(data + 14));
        layout->compression = read32(data + 16);
        colorsUsed = read32(data + 32);
        layout->paletteEntryBytes = 4;
        if (layout->compression == kBitFields) {
            // The masks follow a 40-byte header and lie inside any longer one.
            if (headerSize == 40)
                tableOffset += 12;
            // A header of 41 to 51 bytes can pass the earlier length test and still end before the
            // masks do, hence the separate test for 52 bytes.
            if (tableOffset > length || 52 > length)
                return false;
            for (int c = 0; c < 3; ++c)
                layout->masks[c] = read32(data + 40 + 4 * c);
        }
    }
    // Sides are bounded before the area is formed, and the depth is settled here because the shift
    // that computes reachable depends on it.
    if (layout->width <= 0 || layout->height <= 0 || layout->width > kMaxDibSide ||
        layout->height > kMaxDibSide ||
        static_cast<int64_t>(layout->width) * layout->height > kMaxDibPixels ||
        !depthAllowed(layout->bitsPerPixel, layout->compression))
        return false;
    if (layout->topDown && isRunLength(layout->compression))
        return false;
    if (layout->compression == kRgb && layout->bitsPerPixel == 16) {
        layout->masks[0] = 0x7C00;
        layout->masks[1] = 0x03E0;
        layout->masks[2] = 0x001F;
    } else if (layout->compression == kRgb && layout->bitsPerPixel == 32) {
        layout->masks[0] = 0xFF0000;
        layout->masks[1] = 0x00FF00;
        layout->masks[2] = 0x0000FF;
    }
    // A count of 0 means a full table: 8 bits give 256 entries, or 1024 bytes at 4 bytes each. A
    // larger count is skipped in full to find the rows, but only the reachable entries are kept;
    // at 24 bits a table is skipped and paletteCount is 0.
    const uint32_t reachable = layout->bitsPerPixel <= 8 ? 1u << layout->bitsPerPixel : 0;
    const uint64_t stored = colorsUsed != 0 ? colorsUsed : reachable;
    const uint64_t tableBytes = stored * static_cast<uint64_t>(layout->paletteEntryBytes);
    // tableOffset is at most length on every path to here, so the subtraction cannot wrap, and the
    // 64-bit product holds even the largest colour count.
    if (tableBytes > length - tableOffset)
        return false;
    layout->palette = data + tableOffset;
    layout->paletteCount = static_cast<int32_t>(stored < reachable ? stored : reachable);
    layout->bits = layout->palette + tableBytes;
    layout->bitsLength = length - tableOffset - static_cast<size_t>(tableBytes);
    if (isRunLength(layout->compression))
        return true;
    // Encoded rows have no fixed size, so only plain rows can be measured against the data in
    // advance; decodeRow reads without bounds tests on the strength of this.
    return rowBytes(*layout) * static_cast<size_t>(layout->height) <= layout->bitsLength;
}

void decodeDib(const DibLayout& layout, uint8_t* rgb) {
    const Writer writer{layout, rgb};
    if (isRunLength(layout.compression)) {
        // Pixels that the runs skip keep the first colour of the table.
        for (int32_t y = 0; y < layout.height; ++y)
            for (int32_t x = 0; x < layout.width; ++x)
                writer.put(y, x, 0);
        decodeRle(layout, writer);
        return;
    }
    const size_t stride = rowBytes(layout);
    for (int32_t y = 0; y < layout.height; ++y)
        decodeRow(layout, writer, layout.bits + stride * y, y);
}

} // namespace wmf_filter
