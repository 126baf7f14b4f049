// Samples of 1, 2, 4 or 8 bits packed into rows, most significant bits first.
#pragma once

#include <cstdint>

// Widths must divide 8, so a sample never straddles two bytes: 2-bit sample 5 starts at bit 10, in
// byte 1, shifted by 4.
[[nodiscard]] inline uint32_t getBits(const uint8_t* row, int64_t index, int32_t bits) {
    if (bits == 8)
        return row[index];
    const int64_t bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// Leaves the byte's other samples as they were and drops bits of value beyond the width.
inline void putBits(uint8_t* row, int64_t index, int32_t bits, uint32_t value) {
    if (bits == 8) {
        row[index] = static_cast<uint8_t>(value);
        return;
    }
    const int64_t bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    const auto mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}
