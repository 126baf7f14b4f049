// Entry points of the TIFF filter module: fltInfo and fltLoad over libtiff, reading only
// through the kernel's file operations.
#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/sibling_entry.h"
#include "filters/common/sibling_formats.h"
#include "filters/tiff/tiff_layout.h"
#include "filters/tiff/tiff_rows.h"
#include "filters/tiff/tiff_source.h"
#include "host/load_options.h"

namespace {

// Probes the open handle from its start; never closes it. RC_FAILURE for a file without a
// TIFF header, RC_BAD_FORMAT for one libtiff cannot read.
int32_t probeTiff(FilterInfoParams* params) {
    LoadSettings settings;
    if (kernelCheckLoadOptions(params->loadOptions, &settings) != RC_OK)
        return RC_BAD_PARAMETER;
    TiffSource source;
    if (!attachTiffSource(&source, params->fileHandle) || !hasTiffSignature(&source))
        return RC_FAILURE;
    TiffPointer tiff = openTiff(&source);
    if (tiff == nullptr)
        return RC_BAD_FORMAT;
    TiffLayout layout;
    const int32_t result = describeTiff(tiff.get(), settings.transparent == 1, &layout);
    if (result != RC_OK)
        return result;
    fillFileInfo(params->fileInfo, FMT_TIFF, layout.width, layout.height, layout.outputBitsPerPixel,
                 compressionName(layout.compression));
    return RC_OK;
}

// Opens the named file through the kernel, reads the first image afresh and delivers it. The
// TIFF is closed before the file (declaration order).
int32_t loadTiff(FilterLoadParams* params) {
    LoadSettings settings;
    if (kernelCheckLoadOptions(params->loadOptions, &settings) != RC_OK)
        return RC_BAD_PARAMETER;
    OwnedKernelFile file(params->fileName);
    if (!file.isOpen())
        return RC_OPEN_FAILED;
    TiffSource source;
    if (!attachTiffSource(&source, file.handle()) || !hasTiffSignature(&source))
        return RC_BAD_FORMAT;
    TiffPointer tiff = openTiff(&source);
    if (tiff == nullptr)
        return RC_BAD_FORMAT;
    TiffLayout layout;
    int32_t result = describeTiff(tiff.get(), settings.transparent == 1, &layout);
    if (result != RC_OK)
        return result;
    result = prepareBitmap(params->bitmap, layout.width, layout.height, layout.outputBitsPerPixel);
    if (result != RC_OK)
        return result;
    if (layout.paletteCount > 0)
        kernelSetPalette(params->bitmap, layout.palette, layout.paletteCount);
    if (layout.keepAlpha)
        params->bitmap->sampleLayout = BITMAP_LAYOUT_RGBA;
    return deliverTiffRows(tiff.get(), layout, params);
}

} // namespace

SIBLING_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    return siblingInfo(params, probeTiff);
}

SIBLING_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    return siblingLoad(params, loadTiff);
}

// The filter reads TIFF files only.
SIBLING_EXPORT int32_t fltSave(FilterSaveParams* params) {
    return siblingSave(params);
}
