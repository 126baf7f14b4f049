// Hexadecimal text in runs, over the EPS module's decoder of sample lines.
#include "filters/raster/hex_text.h"

size_t readHexText(ByteStream& in, uint8_t* out, size_t count) {
    const uint8_t* const digits = kHexDigits.value;
    size_t done = 0;
    int high = -1;
    while (done < count && in.more()) {
        if (high < 0) {
            // Digits in pairs with line ends between them, as writers put them.
            size_t consumed = 0;
            done += decodeHexRun(in.cur, static_cast<size_t>(in.end - in.cur), out + done,
                                 count - done, &consumed);
            in.cur += consumed;
            if (done == count || in.cur == in.end)
                continue;
        }
        // One byte: a digit whose partner comes later, or a byte that is skipped.
        const uint8_t digit = digits[*in.cur++];
        if (digit == kNotHexDigit)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out[done++] = static_cast<uint8_t>(high << 4 | digit);
            high = -1;
        }
    }
    return done;
}
