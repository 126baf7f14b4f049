// The 30-byte DOS EPS binary header: magic, then offset and length of the PostScript section,
// the WMF preview and the TIFF preview, little-endian. Nothing here checks the offsets or
// lengths against the file.
#pragma once

#include <cstring>

#include "eps/filter/filter_types.h"

struct BinaryEpsHeader {
    uint32_t postScriptOffset;
    uint32_t postScriptLength;
    uint32_t wmfOffset;
    uint32_t wmfLength;
    uint32_t tiffOffset;
    uint32_t tiffLength;
};

inline constexpr uint8_t kBinaryEpsMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

inline bool hasBinaryEpsMagic(const uint8_t* head) {
    return std::memcmp(head, kBinaryEpsMagic, sizeof kBinaryEpsMagic) == 0;
}

inline uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// head holds the file's first 30 bytes.
inline BinaryEpsHeader readBinaryEpsHeader(const uint8_t* head) {
    return BinaryEpsHeader{littleEndian32(head + 4),  littleEndian32(head + 8),
                           littleEndian32(head + 12), littleEndian32(head + 16),
                           littleEndian32(head + 20), littleEndian32(head + 24)};
}
