// Hexadecimal text for the writer's data lines: sixteen bytes at a time with SSE2 (every x86-64
// processor has it), from a static table of digit pairs (one load and one two-byte store per
// byte) for short runs and on other processors. Inline, so that the full 60-byte lines, whose
// length is known where they are built, unroll completely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using HexDigitPairs = std::array<std::array<char, 2>, 256>;

// The two upper-case digits of every byte value, the high half first.
inline constexpr HexDigitPairs kHexDigitPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    HexDigitPairs pairs{};
    for (size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0xF]};
    return pairs;
}();

#if defined(__SSE2__)

// Sixteen half-bytes to upper-case digits: "0" plus the value, 7 more from 10 on.
inline __m128i hexDigitsOf(__m128i halves) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(halves, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(halves, _mm_set1_epi8('0')), letters);
}

// Sixteen bytes to thirty-two digits, the high half of each byte first.
inline void encodeHexSixteen(const uint8_t* bytes, char* out) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(in, 4), mask);
    const __m128i low = _mm_and_si128(in, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), hexDigitsOf(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     hexDigitsOf(_mm_unpackhi_epi8(high, low)));
}

#endif

// Writes 2 * count digits for the bytes, in order. No terminator; nothing written past them.
inline void encodeHex(const uint8_t* bytes, size_t count, char* out) {
#if defined(__SSE2__)
    if (count >= 16) {
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            encodeHexSixteen(bytes + i, out + 2 * i);
        // The last few bytes as the last sixteen, which writes some digits a second time.
        if (i < count)
            encodeHexSixteen(bytes + count - 16, out + 2 * (count - 16));
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + 2 * i, kHexDigitPairs[bytes[i]].data(), 2);
}
