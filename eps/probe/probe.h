// The format probe: what kind of EPS file is open, and the FileInfoRecord filled for it.
#pragma once

#include "eps/filter/filter_types.h"

// Characters of the probe's buffer, terminator excluded: it takes the 30-byte head first and
// then serves as the statement buffer.
inline constexpr int kStatementCapacity = 5000;
inline constexpr int kEpsHeadBytes = 30;

// fltInfo's work. RC_OK with format 16, 63, 64 or 300; RC_FAILURE; RC_NO_MEMORY;
// RC_BAD_PARAMETER. Every buffer is released before it returns.
[[nodiscard]] int32_t probeEps(FilterInfoParams* params);

// Text branch for a file that starts with "%!PS": finds the image operator, fills width,
// height, bitsPerPixel, imageSize, compression and format 16, and leaves the file position just
// after the statement that holds the operator. statement has room for kStatementCapacity
// characters and a terminator; the caller owns and releases it.
[[nodiscard]] int32_t probeTextEps(FilterInfoParams* params, char* statement);

// Binary branch for a file that starts with the DOS EPS magic; head holds the file's first
// kEpsHeadBytes bytes. Asks the siblings about the sections and stamps format 300, 63 or 64.
[[nodiscard]] int32_t probeBinaryEps(FilterInfoParams* params, const uint8_t* head);
