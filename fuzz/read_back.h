// Reading a file the writer made back through the module's own reader.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fuzz {

// fltInfo must find an 8-bit image of width x rows.size() pixels in the file, and fltLoad,
// reading in blocks of bufferSize bytes, must deliver exactly these rows.
void requireReadsBack(const MemoryFile& file, int32_t width,
                      const std::vector<std::vector<uint8_t>>& rows, int32_t bufferSize);

} // namespace fuzz
