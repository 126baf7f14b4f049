// Entry points of the TIFF filter module: fltInfo and fltLoad over libtiff, reading only
// through the kernel's file operations.
#include "eps/kernel/kernel.h"
#include "filters/common/entry_guard.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/sibling_formats.h"
#include "filters/tiff/tiff_layout.h"
#include "filters/tiff/tiff_rows.h"
#include "filters/tiff/tiff_source.h"

#define TIFF_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Probes the open handle from its start; never closes it. RC_FAILURE for a file without a
// TIFF header, RC_BAD_FORMAT for one libtiff cannot read.
int32_t probeTiff(FilterInfoParams* params) {
    TiffSource source;
    if (!attachTiffSource(&source, params->fileHandle) || !hasTiffSignature(&source))
        return RC_FAILURE;
    TiffPointer tiff = openTiff(&source);
    if (tiff == nullptr)
        return RC_BAD_FORMAT;
    TiffLayout layout;
    const int32_t result = describeTiff(tiff.get(), &layout);
    if (result != RC_OK)
        return result;
    fillFileInfo(params->fileInfo, FMT_TIFF, layout.width, layout.height, layout.outputBitsPerPixel,
                 compressionName(layout.compression));
    return RC_OK;
}

// Opens the named file through the kernel, reads the first image afresh and delivers it. The
// TIFF is closed before the file (declaration order).
int32_t loadTiff(FilterLoadParams* params) {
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
    int32_t result = describeTiff(tiff.get(), &layout);
    if (result != RC_OK)
        return result;
    result = prepareBitmap(params->bitmap, layout.width, layout.height, layout.outputBitsPerPixel);
    if (result != RC_OK)
        return result;
    if (layout.paletteCount > 0)
        kernelSetPalette(params->bitmap, layout.palette, layout.paletteCount);
    return deliverTiffRows(tiff.get(), layout, params);
}

} // namespace

TIFF_FILTER_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    if (params == nullptr || params->fileInfo == nullptr || params->fileHandle < 0)
        return RC_BAD_PARAMETER;
    return guardEntry([&] { return probeTiff(params); });
}

TIFF_FILTER_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    if (params == nullptr || params->fileName == nullptr || params->bitmap == nullptr ||
        params->rowCallback == nullptr)
        return RC_BAD_PARAMETER;
    return guardEntry([&] { return loadTiff(params); });
}

// The filter reads TIFF files only.
TIFF_FILTER_EXPORT int32_t fltSave(FilterSaveParams* params) {
    if (params == nullptr)
        return RC_BAD_PARAMETER;
    return RC_BAD_FORMAT;
}
