// Entry points of the PostScript filter module: fltInfo reads the program's head for its page
// size; fltLoad rasterises the program with Ghostscript (libgs) in safe mode, at 96 dpi unless
// the load options say otherwise, bounded in time.
#include <cstring>

#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/row_delivery.h"
#include "filters/common/sibling_entry.h"
#include "filters/common/sibling_formats.h"
#include "filters/postscript/dsc_head.h"
#include "filters/postscript/render_process.h"
#include "host/load_options.h"

namespace {

constexpr int32_t kBitsPerPixel = 24;

// What fltInfo asks first, asked again by fltLoad: a file that is not PostScript never
// reaches the interpreter.
bool startsAsPostScript(KernelHandle handle) {
    char start[4];
    return kernelSeek(handle, 0, KERNEL_SEEK_SET) == 0 &&
           kernelReadExactly(handle, start, sizeof start) && std::memcmp(start, "%!PS", 4) == 0;
}

// Probes the open handle from its start; never closes it. RC_FAILURE for a file that does
// not start with "%!PS".
int32_t probePostScript(FilterInfoParams* params) {
    LoadSettings settings;
    int32_t result = kernelCheckLoadOptions(params->loadOptions, &settings);
    if (result != RC_OK)
        return result;
    const int64_t length = kernelFileLength(params->fileHandle);
    if (length < 0)
        return RC_FAILURE;
    PostScriptHead head;
    result = scanPostScriptHead(params->fileHandle, length, &head);
    if (result != RC_OK)
        return result;
    const int64_t width = pagePixels(head.pageWidthPoints, settings.resolution);
    const int64_t height = pagePixels(head.pageHeightPoints, settings.resolution);
    result = checkImageSize(width, height, kBitsPerPixel);
    if (result != RC_OK)
        return result;
    fillFileInfo(params->fileInfo, FMT_POSTSCRIPT, static_cast<int32_t>(width),
                 static_cast<int32_t>(height), kBitsPerPixel, "None");
    return RC_OK;
}

// Renders the first page of the named program (read through the kernel; the file is closed
// again before the rows go out) and delivers the rows.
int32_t loadPostScript(FilterLoadParams* params) {
    LoadSettings settings;
    int32_t result = kernelCheckLoadOptions(params->loadOptions, &settings);
    if (result != RC_OK)
        return result;
    RenderedPage page;
    {
        OwnedKernelFile file(params->fileName);
        if (!file.isOpen())
            return RC_OPEN_FAILED;
        if (!startsAsPostScript(file.handle()))
            return RC_BAD_FORMAT;
        const RenderJob job{file.handle(), settings.resolution, kMaxSiblingImageBytes,
                            settings.timeoutSeconds};
        result = renderInChild(job, &page);
        if (result != RC_OK)
            return result;
    }
    result = prepareBitmap(params->bitmap, page.width(), page.height(), kBitsPerPixel);
    if (result != RC_OK)
        return result;
    for (int32_t y = 0; y < page.height(); ++y) {
        result = deliverRow(params, page.row(y), y, page.height());
        if (result != RC_OK)
            return result;
    }
    return RC_OK;
}

} // namespace

SIBLING_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    return siblingInfo(params, probePostScript);
}

SIBLING_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    return siblingLoad(params, loadPostScript);
}

// The filter reads PostScript only.
SIBLING_EXPORT int32_t fltSave(FilterSaveParams* params) {
    return siblingSave(params);
}
