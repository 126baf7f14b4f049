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

// Thirty-two digits at a time, the same way, while there is room for 16 bytes and text for 32
// digits. A step whose digits are not all digits writes its 16 bytes too, of which only those
// before the first byte that is no digit count (the rest lie inside the room and are written
// again later). Returns the bytes that count; *read is the digits they took.
__attribute__((target("avx2"))) size_t decodeThirtyTwos(const uint8_t* text, size_t length,
                                                        uint8_t* out, size_t room, size_t* read) {
    size_t done = 0;
    while (done + 16 <= room && 2 * done + 32 <= length) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * done));
        const __m256i isDigit =
            _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8('0' - 1)),
                             _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), bytes));
        const __m256i lower = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
        const __m256i isLetter =
            _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                             _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
        const auto mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)));
        const __m256i values = _mm256_add_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)),
                                               _mm256_and_si256(isLetter, _mm256_set1_epi8(9)));
        const __m256i high =
            _mm256_slli_epi16(_mm256_and_si256(values, _mm256_set1_epi16(0x00FF)), 4);
        const __m256i pairs = _mm256_or_si256(high, _mm256_srli_epi16(values, 8));
        // Packing works within each 128-bit half: bytes 0-7 and 8-15 land in quadwords 0 and 2.
        const __m256i packed = _mm256_packus_epi16(pairs, pairs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
        if (mask != 0xFFFFFFFFu) {
            done += static_cast<size_t>(__builtin_ctz(~mask)) / 2;
            break;
        }
        done += 16;
    }
    *read = 2 * done;
    return done;
}

#endif

size_t decodeRun(const uint8_t* text, size_t length, uint8_t* out, size_t room, size_t* consumed,
                 bool wide) {
    const uint8_t* const digits = kHexDigits.value;
    size_t in = 0;
    size_t done = 0;
    // Whether 32-digit steps may pay: after a byte that is no digit, that is at a new line,
    // until one of them stops.
    bool tryWide = wide;
    while (done < room && in < length) {
        const uint8_t high = digits[text[in]];
        if (high == kNotHexDigit) {
            // Skipped where a byte begins: a line end, as a rule.
            ++in;
            tryWide = wide;
            continue;
        }
#if EPS_HEX_VECTORS
        if (tryWide) {
            tryWide = false;
            size_t read = 0;
            const size_t decoded =
                decodeThirtyTwos(text + in, length - in, out + done, room - done, &read);
            in += read;
            done += decoded;
            if (decoded > 0)
                continue;
        }
        if (room - done >= 8 && length - in >= 16) {
            // Sixteen digits; where they stop early, the bytes before the first byte that is no
            // digit count and the rest of the eight are written again later.
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + in));
            __m128i isLetter;
            const int mask = digitMask(chunk, &isLetter);
            decodeSixteen(chunk, isLetter, out + done);
            const size_t pairs = mask == 0xFFFF ? 8 : static_cast<size_t>(__builtin_ctz(~mask)) / 2;
            in += 2 * pairs;
            done += pairs;
            if (pairs > 0)
                continue;
        }
#else
        (void)tryWide;
#endif
        // A digit whose partner must follow at once.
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
    // Asked at every call rather than kept in a function's static, whose guard would need the
    // C++ runtime library; the answer is one load from the processor model libgcc filled in.
    return decodeRun(text, length, out, room, consumed, haveWideVectors());
}

size_t decodeHexRunNarrow(const uint8_t* text, size_t length, uint8_t* out, size_t room,
                          size_t* consumed) {
    return decodeRun(text, length, out, room, consumed, false);
}
