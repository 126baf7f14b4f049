// UTF-16 <-> UTF-8 for file names at the POSIX boundary.
#pragma once

#include <string>

// Invalid sequences become U+FFFD.
std::string utf16ToUtf8(const char16_t* text);
std::u16string utf8ToUtf16(const std::string& text);
