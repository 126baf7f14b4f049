// The flags the kernel's row callback gets with each row; the EPS module and the siblings
// deliver rows the same way.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"

// Flags of row rowIndex of height rows: bits 0 and 1 always, 4 on the first, 8 on the last.
[[nodiscard]] inline uint32_t rowFlags(int32_t rowIndex, int32_t height) {
    uint32_t flags = ROW_FLAGS_ALWAYS;
    if (rowIndex == 0)
        flags |= ROW_FLAG_FIRST;
    if (rowIndex == height - 1)
        flags |= ROW_FLAG_LAST;
    return flags;
}
