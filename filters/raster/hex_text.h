// Hexadecimal text read as readhexstring reads it: "0" to "9", "A" to "F" and "a" to "f" are
// digits, two to a byte, and every other byte is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/raster/byte_stream.h"

// Decodes up to count bytes from the stream into out; returns how many came (fewer only when
// the data ends; a last odd digit is dropped, as readhexstring drops it).
size_t readHexText(ByteStream& in, uint8_t* out, size_t count);
