// The work behind the WMF filter's entry points.
#ifndef FILTERS_WMF_WMF_FILTER_H
#define FILTERS_WMF_WMF_FILTER_H

#include "eps/filter/filter_types.h"

namespace wmf_filter {

// Examines the metafile on params->fileHandle from its position 0 and fills the record:
// FMT_WMF, the picture's size, 24 bits per pixel. The handle stays open. Results as
// openMetafile gives them.
[[nodiscard]] int32_t infoWmf(FilterInfoParams* params);

// Opens params->fileName through the kernel, draws the metafile and delivers its rows, top
// row first, as 24-bit RGB. RC_BAD_PARAMETER for load options out of range, RC_OPEN_FAILED,
// the results of openMetafile and of drawing (RC_TIMED_OUT when the drawing runs past the
// options' time bound), the kernel's result when the bitmap cannot be set up, or the first row
// callback result other than RC_OK. Closes what it opened.
[[nodiscard]] int32_t loadWmf(FilterLoadParams* params);

} // namespace wmf_filter

#endif
