// UTF-16 <-> UTF-8 into a caller's buffer, for code that must not allocate (the EPS module
// carries no C++ runtime library). Like snprintf: at most capacity - 1 units are written and
// terminated when capacity > 0, and the return value is the length the whole text needs, so a
// result >= capacity means it did not fit. Bytes that are not UTF-8 travel as lone surrogates
// and come back exactly (platform/utf_codec.h).
#pragma once

#include <cstddef>

// SIZE_MAX, and an empty out, when text holds a lone surrogate that stands for no byte.
size_t copyUtf16AsUtf8(const char16_t* text, char* out, size_t capacity);
size_t copyUtf8AsUtf16(const char* text, char16_t* out, size_t capacity);
