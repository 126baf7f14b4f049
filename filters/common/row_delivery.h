// Handing decoded rows to the kernel's row callback, one row a call.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"

// Flags of row rowIndex of height rows: bits 0 and 1 always, 4 on the first, 8 on the last.
[[nodiscard]] uint32_t rowFlags(int32_t rowIndex, int32_t height);

// Calls the block's rowCallback for one row and returns its result unchanged (1: go on).
[[nodiscard]] int32_t deliverRow(const FilterLoadParams* params, const uint8_t* row,
                                 int32_t rowIndex, int32_t height);
