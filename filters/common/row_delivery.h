// Handing decoded rows to the kernel's row callback, one row a call.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"
#include "eps/filter/row_flags.h"

// Calls the block's rowCallback for one row and returns its result unchanged (1: go on).
[[nodiscard]] int32_t deliverRow(const FilterLoadParams* params, const uint8_t* row,
                                 int32_t rowIndex, int32_t height);
