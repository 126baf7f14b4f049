// Handing decoded rows to the kernel's row callback.
#include "filters/common/row_delivery.h"

uint32_t rowFlags(int32_t rowIndex, int32_t height) {
    uint32_t flags = ROW_FLAGS_ALWAYS;
    if (rowIndex == 0)
        flags |= ROW_FLAG_FIRST;
    if (rowIndex == height - 1)
        flags |= ROW_FLAG_LAST;
    return flags;
}

int32_t deliverRow(const FilterLoadParams* params, const uint8_t* row, int32_t rowIndex,
                   int32_t height) {
    return params->rowCallback(params->fileInfo, params->bitmap, row, rowFlags(rowIndex, height),
                               rowIndex, 1, params->userData);
}
