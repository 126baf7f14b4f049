// Hexadecimal text for the writer's data lines, from a static table of digit pairs: one load
// and one two-byte store per byte. Inline, so that the full 60-byte lines, whose length is
// known where they are built, unroll completely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

using HexDigitPairs = std::array<std::array<char, 2>, 256>;

// The two upper-case digits of every byte value, the high half first.
inline constexpr HexDigitPairs kHexDigitPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    HexDigitPairs pairs{};
    for (size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0xF]};
    return pairs;
}();

// Writes 2 * count digits for the bytes, in order. No terminator.
inline void encodeHex(const uint8_t* bytes, size_t count, char* out) {
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + 2 * i, kHexDigitPairs[bytes[i]].data(), 2);
}
