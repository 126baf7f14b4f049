// The vector hex encode against the digits written out one byte at a time: every byte value in
// every position, every length around the sixteen-byte steps, nothing written past 2 * count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps/save/hex_encode.h"

namespace {

std::string referenceEncode(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string encodeFenced(const std::vector<uint8_t>& bytes) {
    std::string out(2 * bytes.size() + 32, '#');
    encodeHex(bytes.data(), bytes.size(), out.data() + 16);
    EXPECT_EQ(out.substr(0, 16), std::string(16, '#'));
    EXPECT_EQ(out.substr(16 + 2 * bytes.size()), std::string(16, '#'));
    return out.substr(16, 2 * bytes.size());
}

TEST(EncodeHex, EveryByteValueAtEveryPositionOfTwoSteps) {
    for (int value = 0; value < 256; ++value)
        for (size_t at = 0; at < 33; ++at) {
            std::vector<uint8_t> bytes(33, 0x5A);
            bytes[at] = static_cast<uint8_t>(value);
            ASSERT_EQ(encodeFenced(bytes), referenceEncode(bytes)) << value << " at " << at;
        }
}

TEST(EncodeHex, EveryLengthUpToAWriterLine) {
    std::vector<uint8_t> bytes;
    for (size_t length = 0; length <= 130; ++length) {
        EXPECT_EQ(encodeFenced(bytes), referenceEncode(bytes)) << length;
        bytes.push_back(static_cast<uint8_t>(length * 37 + 11));
    }
}

} // namespace
