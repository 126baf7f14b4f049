// Runs of sample text to bytes. Thirty-two digits at a time with AVX2 where the processor has
// it, sixteen at a time with SSE2 (every x86-64 processor has that), byte by byte with the
// digit table around line ends, at the edges and on other processors. All give the same bytes
// and stop at the same place.
#include "eps/load/hex_pairs.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define EPS_HEX_VECTORS 1
#endif

namespace {

#if EPS_HEX_VECTORS

// Bit i is set when byte i of the 16 is a digit. Bytes of 0x80 and above are negative in the
// signed compares and so fall outside both ranges.
int digitMask(__m128i bytes, __m128i* isLetter) {
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    *isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                              _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    return _mm_movemask_epi8(_mm_or_si128(isDigit, *isLetter));
}

// Sixteen digits to eight bytes. A digit's value is its low four bits, plus 9 for a letter.
void decodeSixteen(__m128i digits, __m128i isLetter, uint8_t* out) {
    const __m128i values = _mm_add_epi8(_mm_and_si128(digits, _mm_set1_epi8(0x0F)),
                                        _mm_and_si128(isLetter, _mm_set1_epi8(9)));
    // Each 16-bit lane holds a pair: the first digit in its low byte, the second above it.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    const __m128i bytes = _mm_or_si128(high, _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
}

// Thirty-two digits at a time, the same way, for as long as all are digits and there is room
// and text for the next step; returns the steps taken (16 bytes written, 32 digits read each).
__attribute__((target("avx2"))) size_t decodeThirtyTwos(const uint8_t* text, size_t length,
                                                        uint8_t* out, size_t room) {
    size_t steps = 0;
    for (; 16 * steps + 16 <= room && 32 * steps + 32 <= length; ++steps) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * steps));
        const __m256i isDigit =
            _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8('0' - 1)),
                             _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), bytes));
        const __m256i lower = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
        const __m256i isLetter =
            _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                             _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
        if (_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)) != -1)
            break;
        const __m256i values = _mm256_add_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)),
                                               _mm256_and_si256(isLetter, _mm256_set1_epi8(9)));
        const __m256i high =
            _mm256_slli_epi16(_mm256_and_si256(values, _mm256_set1_epi16(0x00FF)), 4);
        const __m256i pairs = _mm256_or_si256(high, _mm256_srli_epi16(values, 8));
        // Packing works within each 128-bit half: bytes 0-7 and 8-15 land in quadwords 0 and 2.
        const __m256i packed = _mm256_packus_epi16(pairs, pairs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * steps),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
    }
    return steps;
}

#endif

size_t decodeRun(const uint8_t* text, size_t length, uint8_t* out, size_t room, size_t* consumed,
                 bool wide) {
    const uint8_t* const digits = kHexDigits.value;
    size_t in = 0;
    size_t done = 0;
    // Whether a 32-digit step may pay: not again until the byte that stopped the last one is
    // passed.
    bool tryWide = wide;
    while (done < room && in < length) {
#if EPS_HEX_VECTORS
        if (tryWide) {
            const size_t steps = decodeThirtyTwos(text + in, length - in, out + done, room - done);
            in += 32 * steps;
            done += 16 * steps;
            tryWide = false;
            if (done == room || in == length)
                break;
        }
        if (room - done >= 8 && length - in >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + in));
            __m128i isLetter;
            const int mask = digitMask(chunk, &isLetter);
            if (mask == 0xFFFF) {
                decodeSixteen(chunk, isLetter, out + done);
                in += 16;
                done += 8;
                continue;
            }
            // The whole bytes before the first byte that is no digit (a line end, as a rule),
            // then that byte below; the next chunk starts after it.
            for (int pairs = __builtin_ctz(~mask) / 2; pairs > 0; --pairs, in += 2)
                out[done++] = static_cast<uint8_t>(digits[text[in]] << 4 | digits[text[in + 1]]);
        }
#else
        (void)tryWide;
#endif
        // One byte: skipped when it is no digit, else the high half of a pair whose low half
        // must follow at once.
        const uint8_t high = digits[text[in]];
        if (high == kNotHexDigit) {
            ++in;
            // Past a line end, a new line of digits begins.
            tryWide = wide && in < length && digits[text[in]] != kNotHexDigit;
            continue;
        }
        if (in + 1 == length)
            break;
        const uint8_t low = digits[text[in + 1]];
        if (low == kNotHexDigit)
            break;
        out[done++] = static_cast<uint8_t>(high << 4 | low);
        in += 2;
    }
    *consumed = in;
    return done;
}

bool haveWideVectors() {
#if EPS_HEX_VECTORS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

size_t decodeHexRun(const uint8_t* text, size_t length, uint8_t* out, size_t room,
                    size_t* consumed) {
    static const bool wide = haveWideVectors();
    return decodeRun(text, length, out, room, consumed, wide);
}

size_t decodeHexRunNarrow(const uint8_t* text, size_t length, uint8_t* out, size_t room,
                          size_t* consumed) {
    return decodeRun(text, length, out, room, consumed, false);
}
