/*
 * Collects the output of the shared codec in growing strings, one lambda sink per conversion.
 */
#include "platform/utf16.h"

#include "platform/utf_codec.h"

bool nativeName(const char16_t* name, std::string* path) {
    path->clear();
    if (utf::encodeUtf8(name, [path](char byte) { *path += byte; }))
        return true;
    // Bytes put before the bad surrogate would name another file.
    path->clear();
    return false;
}

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    utf::decodeUtf8(text.data(), text.size(), [&out](char16_t unit) { out += unit; });
    return out;
}

std::string utf16ToUtf8(const char16_t* text) {
    std::string out;
    (void)utf::encodeUtf8(
        text, [&out](char byte) { out += byte; }, utf::LoneSurrogates::Replacement);
    return out;
}

// A stray byte 0xFF becomes U+DCFF, then U+FFFD.
std::string validUtf8(const std::string& text) {
    return utf16ToUtf8(utf8ToUtf16(text).c_str());
}
