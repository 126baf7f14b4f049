// The exported entry points of the WMF filter, on the siblings' shared skeleton.
#include "filters/common/sibling_entry.h"
#include "filters/wmf/wmf_filter.h"

SIBLING_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    return siblingInfo(params, wmf_filter::infoWmf);
}

SIBLING_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    return siblingLoad(params, wmf_filter::loadWmf);
}

// Metafiles are only read here.
SIBLING_EXPORT int32_t fltSave(FilterSaveParams* params) {
    return siblingSave(params);
}
