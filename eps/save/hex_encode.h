// Hexadecimal text for the writer's data lines.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 2 * count upper-case hexadecimal digits for the bytes, the high half of each byte
// first. No terminator.
void encodeHex(const uint8_t* bytes, size_t count, char* out);
