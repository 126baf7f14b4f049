// The data lines of one row: two hexadecimal digits per byte, 120 digits to a line.
#pragma once

#include "eps/filter/filter_types.h"

// Writes the first `width` bytes of row (none when width is not positive) as lines of 120
// digits, the last line holding the rest, each line ending in CR LF; when the digits fill the
// last line exactly, the row ends with an empty line. Every line is built in lineBuffer (at
// least 122 bytes). The full lines are written without looking at the count; RC_WRITE_FAILED
// when the row's last write came up short, otherwise RC_OK.
[[nodiscard]] int32_t writeDataRow(KernelHandle file, char* lineBuffer, const uint8_t* row,
                                   int32_t width);
