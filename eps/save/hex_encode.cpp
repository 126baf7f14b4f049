// Hexadecimal text from a static table of digit pairs: one load and one two-byte store per byte.
#include "eps/save/hex_encode.h"

#include <array>
#include <cstring>

namespace {

using DigitPairs = std::array<std::array<char, 2>, 256>;

constexpr DigitPairs makeDigitPairs() {
    constexpr char digits[] = "0123456789ABCDEF";
    DigitPairs pairs{};
    for (size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0xF]};
    return pairs;
}

constexpr DigitPairs kDigitPairs = makeDigitPairs();

} // namespace

void encodeHex(const uint8_t* bytes, size_t count, char* out) {
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + 2 * i, kDigitPairs[bytes[i]].data(), 2);
}
