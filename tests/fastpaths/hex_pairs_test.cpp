// The vector decode of sample text against a byte-by-byte reading of the same text: same
// bytes, same stopping place, nothing read or written outside the ranges given.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "eps/load/hex_pairs.h"

namespace {

struct Decoded {
    std::vector<uint8_t> bytes;
    size_t consumed;
};

int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The reference, byte by byte: a byte that is no digit where a byte begins is skipped; a digit
// needs its partner right after it, else the run stops in front of it.
Decoded referenceDecode(const std::string& text, size_t room) {
    Decoded result{{}, 0};
    size_t& in = result.consumed;
    while (result.bytes.size() < room && in < text.size()) {
        const int high = digitValue(text[in]);
        if (high < 0) {
            ++in;
            continue;
        }
        if (in + 1 == text.size() || digitValue(text[in + 1]) < 0)
            break;
        result.bytes.push_back(static_cast<uint8_t>(high << 4 | digitValue(text[in + 1])));
        in += 2;
    }
    return result;
}

using RunDecoder = size_t (*)(const uint8_t*, size_t, uint8_t*, size_t, size_t*);

// Decodes from a copy of the text fenced by digits on both sides, so that a read past the text
// shows as a different result, into room bytes fenced by guard bytes that must stay.
Decoded decodeFenced(RunDecoder decode, const std::string& text, size_t room) {
    std::vector<uint8_t> in(text.size() + 32, '0');
    std::memcpy(in.data() + 16, text.data(), text.size());
    std::vector<uint8_t> out(room + 32, 0xEE);
    Decoded result{{}, 0};
    const size_t written =
        decode(in.data() + 16, text.size(), out.data() + 16, room, &result.consumed);
    EXPECT_LE(written, room);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i], 0xEE);
        EXPECT_EQ(out[16 + room + i], 0xEE);
    }
    result.bytes.assign(out.begin() + 16, out.begin() + 16 + static_cast<ptrdiff_t>(written));
    return result;
}

// Both ways: with the 32-digit steps where this processor has them, and without.
void expectLikeReference(const std::string& text, size_t room) {
    SCOPED_TRACE(testing::PrintToString(text) + " room " + std::to_string(room));
    const Decoded expected = referenceDecode(text, room);
    for (RunDecoder decode : {decodeHexRun, decodeHexRunNarrow}) {
        const Decoded seen = decodeFenced(decode, text, room);
        EXPECT_EQ(seen.consumed, expected.consumed);
        EXPECT_EQ(seen.bytes, expected.bytes);
    }
}

TEST(DecodeHexRun, EveryDigitOfBothCasesInEveryPosition) {
    const std::string digits = "0123456789ABCDEFabcdef";
    for (char digit : digits)
        for (size_t at = 0; at < 80; ++at) {
            std::string text(80, '7');
            text[at] = digit;
            expectLikeReference(text, 40);
        }
}

TEST(DecodeHexRun, BytesThatAreNoDigitsAtEveryPosition) {
    // Neighbours of the digit ranges, line ends, blanks, tabs, zero and bytes of 0x80 and up:
    // skipped where a byte begins, the end of the run between two digits of a byte.
    const std::string strays =
        std::string("/:@G`g\r\n \t\x7f", 11) + std::string(1, '\0') + "\x80\xb0\xc1\xe6\xff";
    for (char stray : strays)
        for (size_t at = 0; at < 72; ++at) {
            std::string text(72, 'a');
            text[at] = stray;
            expectLikeReference(text, 36);
            expectLikeReference(text, 35);
        }
}

TEST(DecodeHexRun, StopsWhenTheRoomIsFullOrTheTextEnds) {
    const std::string line = std::string(120, 'C') + "\r\n" + std::string(120, '3') + "\r\n";
    for (size_t room : {0, 1, 7, 8, 9, 15, 16, 17, 59, 60, 61, 119, 120, 121, 200})
        for (size_t cut : {0, 1, 15, 16, 17, 31, 32, 33, 119, 120, 121, 122, 123, 244})
            expectLikeReference(line.substr(0, cut), room);
}

TEST(DecodeHexRun, RandomWriterLikeText) {
    // Lines of digits of random length between CR LF, blanks and tabs, and now and then a
    // stray byte inside a byte's two digits.
    std::mt19937 random(7);
    const std::string alphabet = "0123456789ABCDEFabcdef";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        while (text.size() < 300) {
            const size_t digits = random() % 130;
            for (size_t i = 0; i < digits; ++i)
                text += alphabet[random() % alphabet.size()];
            text += std::string("\r\n \t").substr(random() % 4, 1 + random() % 2);
        }
        if (round % 3 == 0)
            text[random() % text.size()] = "\r\nG\x90"[random() % 4];
        expectLikeReference(text, random() % 160);
    }
}

} // namespace
