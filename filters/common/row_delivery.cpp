// Handing decoded rows to the kernel's row callback.
#include "filters/common/row_delivery.h"

int32_t deliverRow(const FilterLoadParams* params, const uint8_t* row, int32_t rowIndex,
                   int32_t height) {
    return params->rowCallback(params->fileInfo, params->bitmap, row, rowFlags(rowIndex, height),
                               rowIndex, 1, params->userData);
}
