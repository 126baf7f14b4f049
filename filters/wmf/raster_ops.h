// Ternary raster operations of bitmap and pattern transfers. Bits 16 to 23 of the operation
// code are its truth table: the result bit for pattern bit P, source bit S and destination
// bit D is bit (P * 4 + S * 2 + D) of that byte. Evaluating the table covers all 256
// operations (SRCCOPY 0xCC, PATCOPY 0xF0, DSTINVERT 0x55, ...) with one function.
#ifndef FILTERS_WMF_RASTER_OPS_H
#define FILTERS_WMF_RASTER_OPS_H

#include <cstdint>

namespace wmf_filter {

constexpr uint32_t kRopSourceCopy = 0x00CC0020;

constexpr uint8_t ternaryRop(uint32_t rop, uint8_t pattern, uint8_t source, uint8_t dest) {
    const uint32_t table = (rop >> 16) & 0xFF;
    uint32_t result = 0;
    for (uint32_t index = 0; index < 8; ++index) {
        if ((table & (1u << index)) == 0)
            continue;
        const uint32_t p = (index & 4) != 0 ? pattern : ~uint32_t{pattern};
        const uint32_t s = (index & 2) != 0 ? source : ~uint32_t{source};
        const uint32_t d = (index & 1) != 0 ? dest : ~uint32_t{dest};
        result |= p & s & d;
    }
    return static_cast<uint8_t>(result);
}

// Applies the operation to each channel of two 0xRRGGBB pixels and a pattern colour.
constexpr uint32_t ternaryRopPixel(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const auto channel = [shift](uint32_t pixel) {
            return static_cast<uint8_t>((pixel >> shift) & 0xFF);
        };
        result |= uint32_t{ternaryRop(rop, channel(pattern), channel(source), channel(dest))}
                  << shift;
    }
    return result;
}

static_assert(ternaryRop(kRopSourceCopy, 0x12, 0x34, 0x56) == 0x34);
static_assert(ternaryRop(0x00F00021, 0x12, 0x34, 0x56) == 0x12); // PATCOPY
static_assert(ternaryRop(0x00550009, 0x12, 0x34, 0x56) == 0xA9); // DSTINVERT

} // namespace wmf_filter

#endif
