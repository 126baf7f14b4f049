// UTF-16 <-> UTF-8 one code point at a time, into any sink, so that both the string and the
// fixed-buffer conversions share one codec.
//
// File names on this system are byte strings, not always UTF-8. A byte that is not part of a
// well-formed UTF-8 sequence is carried in UTF-16 as the lone low surrogate U+DC00 + byte
// (U+DC80 to U+DCFF), and turned back into that byte on the way out, so that every byte
// string comes back exactly and never names another file. UTF-16 with any other lone
// surrogate has no byte form: as a name it is refused; as text to show, it gets U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf {

// What becomes of a lone surrogate on the way to UTF-8.
enum class LoneSurrogates {
    AsBytes,     // U+DC80..U+DCFF the byte it carries; any other one fails the conversion
    Replacement, // U+FFFD, for text that is only shown
};

// Calls put(char) for each UTF-8 byte of the terminated UTF-16 text. False when it holds a
// lone surrogate that has no byte form (LoneSurrogates::AsBytes only); the bytes put before it
// are then of no use.
template <typename Put>
bool encodeUtf8(const char16_t* text, Put&& put, LoneSurrogates lone = LoneSurrogates::AsBytes) {
    if (text == nullptr)
        return true;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (lone == LoneSurrogates::Replacement) {
                cp = 0xFFFD;
            } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
                put(static_cast<char>(cp - 0xDC00));
                continue;
            } else {
                return false;
            }
        }
        if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            put(static_cast<char>(0xC0 | (cp >> 6)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<char>(0xE0 | (cp >> 12)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (cp >> 18)));
            put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at s (n bytes left), and its code point; 0 when
// none starts there: a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, or a sequence cut short.
inline size_t wellFormed(const unsigned char* s, size_t n, uint32_t* cp) {
    const unsigned char lead = s[0];
    size_t length = 0;
    unsigned char low = 0x80; // the second byte's range, narrowed for the special leads
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n < length || s[1] < low || s[1] > high)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        *cp = (*cp << 6) | (s[k] & 0x3F);
    }
    return length;
}

// Calls put(char16_t) for each UTF-16 unit of the n bytes of text: well-formed UTF-8 as its
// code points, every other byte as U+DC00 + byte.
template <typename Put> void decodeUtf8(const char* text, size_t n, Put&& put) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const size_t used = wellFormed(s + i, n - i, &cp);
        if (used == 0) {
            put(static_cast<char16_t>(0xDC00 + s[i]));
            ++i;
            continue;
        }
        i += used;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
}

} // namespace utf
