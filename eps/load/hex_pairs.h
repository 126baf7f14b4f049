// Hexadecimal sample text: the value of each byte as a digit, and runs of text decoded into
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kNotHexDigit = 0xFF;

// "0" to "9", "A" to "F" and "a" to "f" count 0 to 15; every other byte is kNotHexDigit.
struct HexDigitTable {
    uint8_t value[256];
    constexpr HexDigitTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = kNotHexDigit;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            value['A' + i] = static_cast<uint8_t>(10 + i);
            value['a' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
inline constexpr HexDigitTable kHexDigits;

// Decodes the text's digits into out, two to a byte with the first the high half, and skips
// every byte that is not a digit where a byte begins. Stops when `room` bytes are written,
// when the text ends, or before a digit whose partner is not the very next byte of the text
// (the caller's byte-by-byte reading takes it from there). Reads only [text, text + length) and
// writes only [out, out + room). Returns the bytes written; *consumed is the text taken.
size_t decodeHexRun(const uint8_t* text, size_t length, uint8_t* out, size_t room,
                    size_t* consumed);

// The same without the 32-digit steps that decodeHexRun takes where the processor allows them,
// so that the tests see both ways on any machine.
size_t decodeHexRunNarrow(const uint8_t* text, size_t length, uint8_t* out, size_t room,
                          size_t* consumed);
