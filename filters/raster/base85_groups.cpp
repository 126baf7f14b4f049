// Base-85 groups three at a time with SSE4.1 where the processor has it, one at a time through
// a table of place values elsewhere; both stop at the same group.
#include "filters/raster/base85_groups.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define RASTER_BASE85_VECTORS 1
#endif

namespace {

// The value of each digit at each place of a group, in 64 bits: a byte that is no digit counts
// more than any group can, so one compare tells whether five bytes make a group.
struct Base85Places {
    uint64_t value[5][256];
    constexpr Base85Places() : value() {
        constexpr uint64_t kNoDigit = uint64_t{1} << 40;
        uint64_t weight = 1;
        for (int place = 4; place >= 0; --place) {
            for (int c = 0; c < 256; ++c)
                value[place][c] =
                    c >= '!' && c <= 'u' ? static_cast<uint64_t>(c - '!') * weight : kNoDigit;
            weight *= 85;
        }
    }
};
constexpr Base85Places kPlaces;

size_t decodeOneByOne(const uint8_t* text, size_t length, uint8_t* out, size_t room) {
    size_t groups = 0;
    while (5 * groups + 5 <= length && 4 * groups + 4 <= room) {
        const uint8_t* p = text + 5 * groups;
        const uint64_t v = kPlaces.value[0][p[0]] + kPlaces.value[1][p[1]] +
                           kPlaces.value[2][p[2]] + kPlaces.value[3][p[3]] + kPlaces.value[4][p[4]];
        if (v > 0xFFFFFFFFu)
            break;
        const uint32_t bigEndian = __builtin_bswap32(static_cast<uint32_t>(v));
        std::memcpy(out + 4 * groups, &bigEndian, 4);
        ++groups;
    }
    return groups;
}

#if RASTER_BASE85_VECTORS

// Three groups from sixteen bytes (fifteen used), while there are sixteen of text and of room.
// With a = d0 * 85 + d1 and b = d2 * 85 + d3 (multiply-adds of byte pairs), a group is
// (a * 7225 + b) * 85 + d4 (a multiply-add of word pairs, then one multiply).
__attribute__((target("sse4.1"))) size_t decodeThrees(const uint8_t* text, size_t length,
                                                      uint8_t* out, size_t room) {
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i highest = _mm_set1_epi8(84);
    // The first four digits of each group as byte pairs; the fifth as a 32-bit lane.
    const __m128i pairs = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m128i fifths =
        _mm_setr_epi8(4, -1, -1, -1, 9, -1, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bigEndian = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, -1, -1, -1, -1);
    const __m128i byPairs = _mm_setr_epi8(85, 1, 85, 1, 85, 1, 85, 1, 85, 1, 85, 1, 85, 1, 85, 1);
    const __m128i byWords = _mm_setr_epi16(7225, 1, 7225, 1, 7225, 1, 7225, 1);
    // Above this, a * 7225 + b times 85 plus the fifth digit may not fit 32 bits.
    const __m128i safe = _mm_set1_epi32(50529026);
    size_t groups = 0;
    while (5 * groups + 16 <= length && 4 * groups + 16 <= room) {
        const __m128i digits = _mm_sub_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 5 * groups)), bang);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, highest), digits);
        if ((_mm_movemask_epi8(isDigit) & 0x7FFF) != 0x7FFF)
            break;
        const __m128i words = _mm_maddubs_epi16(_mm_shuffle_epi8(digits, pairs), byPairs);
        const __m128i partial = _mm_madd_epi16(words, byWords);
        if ((_mm_movemask_epi8(_mm_cmpgt_epi32(partial, safe)) & 0x0FFF) != 0)
            break;
        const __m128i values = _mm_add_epi32(_mm_mullo_epi32(partial, _mm_set1_epi32(85)),
                                             _mm_shuffle_epi8(digits, fifths));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * groups),
                         _mm_shuffle_epi8(values, bigEndian));
        groups += 3;
    }
    return groups;
}

#endif

} // namespace

size_t decodeBase85Groups(const uint8_t* text, size_t length, uint8_t* out, size_t room) {
    size_t groups = 0;
#if RASTER_BASE85_VECTORS
    if (__builtin_cpu_supports("sse4.1"))
        groups = decodeThrees(text, length, out, room);
#endif
    return groups + decodeOneByOne(text + 5 * groups, length - 5 * groups, out + 4 * groups,
                                   room - 4 * groups);
}
