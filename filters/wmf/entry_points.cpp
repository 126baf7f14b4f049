// The exported entry points of the WMF filter. They check their block and hand it on; no
// exception leaves them, since nothing behind them throws (C libraries and plain code).
#include "eps/filter/filter_types.h"
#include "filters/wmf/wmf_filter.h"

#define WMF_FILTER_API extern "C" __attribute__((visibility("default")))

WMF_FILTER_API int32_t fltInfo(FilterInfoParams* params) {
    if (params == nullptr || params->fileInfo == nullptr || params->fileHandle == KERNEL_NO_HANDLE)
        return RC_BAD_PARAMETER;
    return wmf_filter::infoWmf(params);
}

WMF_FILTER_API int32_t fltLoad(FilterLoadParams* params) {
    if (params == nullptr || params->fileName == nullptr || params->bitmap == nullptr ||
        params->rowCallback == nullptr)
        return RC_BAD_PARAMETER;
    return wmf_filter::loadWmf(params);
}

// Metafiles are only read here.
WMF_FILTER_API int32_t fltSave(FilterSaveParams* params) {
    return params == nullptr ? RC_BAD_PARAMETER : RC_FAILURE;
}
