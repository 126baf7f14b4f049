// Delivering a TIFF image row by row through the block's row callback.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "eps/filter/filter_types.h"
#include "filters/tiff/tiff_layout.h"

// Decodes every row along the layout's path and hands it on. RC_OK after the last row; the
// first callback result other than 1, unchanged; RC_NO_MEMORY; RC_READ_FAILED when libtiff
// cannot decode a row (a truncated or damaged file).
[[nodiscard]] int32_t deliverTiffRows(TIFF* tiff, const TiffLayout& layout,
                                      const FilterLoadParams* params);
