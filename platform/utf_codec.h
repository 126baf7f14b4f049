// UTF-16 <-> UTF-8 one code point at a time, into any sink, so that both the string and the
// fixed-buffer conversions share one decoder. Invalid sequences become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf {

// Calls put(char) for each UTF-8 byte of the terminated UTF-16 text.
template <typename Put> void encodeUtf8(const char16_t* text, Put&& put) {
    if (text == nullptr)
        return;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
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
}

// Calls put(char16_t) for each UTF-16 unit of the n bytes of UTF-8 text.
template <typename Put> void decodeUtf8(const char* text, size_t n, Put&& put) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        if (s[i] < 0x80) {
            cp = s[i];
        } else if ((s[i] & 0xE0) == 0xC0) {
            cp = s[i] & 0x1F;
            extra = 1;
        } else if ((s[i] & 0xF0) == 0xE0) {
            cp = s[i] & 0x0F;
            extra = 2;
        } else if ((s[i] & 0xF8) == 0xF0) {
            cp = s[i] & 0x07;
            extra = 3;
        }
        size_t used = 1;
        if (extra > 0) {
            bool ok = true;
            for (size_t k = 1; ok && k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            if (ok)
                used = extra + 1;
            else
                cp = 0xFFFD;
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
