// UTF-16 <-> UTF-8 for file names at the POSIX boundary. Bytes that are not UTF-8 travel in
// UTF-16 as lone surrogates and come back exactly (platform/utf_codec.h).
#pragma once

#include <string>

// The system's bytes for a wide file name into *path; false when the name holds a lone
// surrogate that stands for no byte, which must not be opened as some other name.
bool nativeName(const char16_t* name, std::string* path);
// The wide form of a file name or text: lossless, whatever its bytes.
std::u16string utf8ToUtf16(const std::string& text);
// Wide text as UTF-8 to show: lone surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t* text);
// Bytes as UTF-8 to show: what is not UTF-8 becomes U+FFFD.
std::string validUtf8(const std::string& text);
