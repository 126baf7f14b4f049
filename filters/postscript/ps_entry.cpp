// Entry points of the PostScript filter module: fltInfo reads the program's head for its page
// size; fltLoad rasterises the program with Ghostscript (libgs) in safe mode on a page of
// exactly that size, at 96 dpi and anti-aliased unless the load options say otherwise,
// bounded in time and memory.
#include <cstring>

#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/row_delivery.h"
#include "filters/common/sibling_entry.h"
#include "filters/common/sibling_formats.h"
#include "filters/postscript/dsc_head.h"
#include "filters/postscript/page_geometry.h"
#include "filters/postscript/render_process.h"
#include "host/load_options.h"

namespace {

// The interpreter's memory bound by default: twice the largest page a sibling delivers.
static_assert(int64_t{LOADOPT_DEFAULT_MEMORY_MIB} << 20 == 2 * kMaxSiblingImageBytes);

// What fltInfo asks first, asked again by fltLoad: a file that is not PostScript never
// reaches the interpreter.
bool startsAsPostScript(KernelHandle handle) {
    char start[4];
    return kernelSeek(handle, 0, KERNEL_SEEK_SET) == 0 &&
           kernelReadExactly(handle, start, sizeof start) && std::memcmp(start, "%!PS", 4) == 0;
}

// The page the open program will be drawn on, from its head and the load options; the same
// for fltInfo and fltLoad. RC_FAILURE for a file that does not start with "%!PS".
int32_t planProgram(KernelHandle handle, const LoadOptions* options, LoadSettings* settings,
                    PageGeometry* page) {
    int32_t result = kernelCheckLoadOptions(options, settings);
    if (result != RC_OK)
        return result;
    const int64_t length = kernelFileLength(handle);
    if (length < 0)
        return RC_FAILURE;
    PostScriptHead head;
    result = scanPostScriptHead(handle, length, &head);
    if (result != RC_OK)
        return result;
    return planPage(head, *settings, kMaxSiblingImageBytes, page);
}

// Probes the open handle from its start; never closes it.
int32_t probePostScript(FilterInfoParams* params) {
    LoadSettings settings;
    PageGeometry page;
    const int32_t result = planProgram(params->fileHandle, params->loadOptions, &settings, &page);
    if (result != RC_OK)
        return result;
    fillFileInfo(params->fileInfo, FMT_POSTSCRIPT, page.width, page.height, page.bitsPerPixel,
                 "None");
    return RC_OK;
}

// Renders the first page of the named program (read through the kernel; the file is closed
// again before the rows go out) and delivers the rows: RGB, or RGBA for a transparent page.
int32_t loadPostScript(FilterLoadParams* params) {
    RenderedPage rendered;
    int32_t bitsPerPixel = 24;
    {
        OwnedKernelFile file(params->fileName);
        if (!file.isOpen())
            return RC_OPEN_FAILED;
        if (!startsAsPostScript(file.handle()))
            return RC_BAD_FORMAT;
        LoadSettings settings;
        PageGeometry page;
        int32_t result = planProgram(file.handle(), params->loadOptions, &settings, &page);
        if (result != RC_OK)
            return result == RC_FAILURE ? RC_BAD_FORMAT : result;
        RenderJob job{};
        job.program = file.handle();
        job.timeoutSeconds = settings.timeoutSeconds;
        job.request.width = page.width;
        job.request.height = page.height;
        job.request.xResolution = page.deviceXResolution;
        job.request.yResolution = page.deviceYResolution;
        job.request.xScale = page.xResolution / page.deviceXResolution;
        job.request.yScale = page.yResolution / page.deviceYResolution;
        job.request.alphaBits = settings.alphaBits;
        job.request.transparent = settings.transparent == 1;
        job.request.maxPageBytes = kMaxSiblingImageBytes;
        job.request.memoryLimitBytes = settings.memoryLimitBytes;
        bitsPerPixel = page.bitsPerPixel;
        result = renderInChild(job, &rendered);
        if (result != RC_OK)
            return result;
    }
    int32_t result =
        prepareBitmap(params->bitmap, rendered.width(), rendered.height(), bitsPerPixel);
    if (result != RC_OK)
        return result;
    params->bitmap->sampleLayout = bitsPerPixel == 32 ? BITMAP_LAYOUT_RGBA : BITMAP_LAYOUT_RGB;
    for (int32_t y = 0; y < rendered.height(); ++y) {
        result = deliverRow(params, rendered.row(y), y, rendered.height());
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
