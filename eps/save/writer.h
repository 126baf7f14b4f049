// EPS writer: fltSave's work.
#pragma once

#include "eps/filter/filter_types.h"

// Writes the bitmap as 8-bit grey samples in hexadecimal with the image operator, rows fetched
// one at a time through the block's conversion callbacks.
[[nodiscard]] int32_t writeEps(FilterSaveParams* params);
