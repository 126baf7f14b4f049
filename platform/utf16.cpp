#include "platform/utf16.h"

#include "platform/utf_codec.h"

std::string utf16ToUtf8(const char16_t* text) {
    std::string out;
    utf::encodeUtf8(text, [&out](char byte) { out += byte; });
    return out;
}

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    utf::decodeUtf8(text.data(), text.size(), [&out](char16_t unit) { out += unit; });
    return out;
}
