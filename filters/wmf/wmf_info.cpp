/*
 * Answers an information request by opening the metafile just long enough to copy its computed
 * size into the caller's record.
 */
#include "filters/common/image_record.h"
#include "filters/common/sibling_formats.h"
#include "filters/wmf/metafile.h"
#include "filters/wmf/wmf_filter.h"

namespace wmf_filter {

int32_t infoWmf(FilterInfoParams* params) {
    Metafile metafile;
    const int32_t result = openMetafile(&metafile, params->fileHandle);
    if (result != RC_OK)
        return result;
    // Set up only after a successful open, since a failed one holds nothing.
    MetafileGuard guard{&metafile};
    fillFileInfo(params->fileInfo, FMT_WMF, metafile.width, metafile.height, 24, "None");
    return RC_OK;
}

} // namespace wmf_filter
