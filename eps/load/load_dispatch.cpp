// Load dispatcher: picks the loader for the format code that the probe stamped.
#include "eps/load/load.h"
#include "eps/siblings/section_window.h"

int32_t loadEps(FilterLoadParams* params) {
    if (params == nullptr || params->fileInfo == nullptr)
        return RC_BAD_PARAMETER;
    switch (params->fileInfo->format) {
    case FMT_EPS_HEXIMAGE:
        return decodeHexImage(params, params->fileInfo);
    case FMT_EPS_TIFF_PREVIEW:
        return loadPreviewSection(params, kSiblingTiff);
    case FMT_EPS_WMF_PREVIEW:
        return loadPreviewSection(params, kSiblingWmf);
    case FMT_EPS_POSTSCRIPT:
        return loadPostScriptSection(params);
    default:
        return RC_BAD_FORMAT;
    }
}
