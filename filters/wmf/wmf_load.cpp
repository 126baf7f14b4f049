/*
 * Turns a metafile into rows for the caller in stages: check the options, open the file, play it
 * onto a canvas of the computed size, set up the caller's bitmap, deliver the rows. Each stage
 * runs only if the one before gave RC_OK, and guards release what was opened, whichever stage ends
 * the load.
 */
#include <algorithm>

#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_buffer.h"
#include "filters/common/kernel_io.h"
#include "filters/common/row_delivery.h"
#include "filters/wmf/canvas.h"
#include "filters/wmf/metafile.h"
#include "filters/wmf/time_bound.h"
#include "filters/wmf/wmf_filter.h"
#include "host/load_options.h"

namespace wmf_filter {
namespace {

struct CanvasGuard {
    Canvas* canvas;
    ~CanvasGuard() { destroyCanvas(canvas); }
};

// One row a call, top row first; the first result other than RC_OK ends the delivery.
int32_t deliverRows(const Canvas& canvas, FilterLoadParams* params) {
    const int32_t rowBytes = canvas.width * 3;
    KernelBuffer row;
    // Rounded up to a multiple of 4: a width of 5 gives 15 bytes of pixels in a row of 16, and the
    // spare byte is zeroed below.
    if (!row.allocate((rowBytes + 3) / 4 * 4))
        return RC_NO_MEMORY;
    std::fill(row.data() + rowBytes, row.data() + row.size(), uint8_t{0});
    // Cairo may hold back drawing; it must be flushed before the pixels are read directly from
    // memory.
    cairo_surface_flush(canvas.surface);
    int32_t result = RC_OK;
    for (int32_t y = 0; y < canvas.height && result == RC_OK; ++y) {
        for (int32_t x = 0; x < canvas.width; ++x) {
            const uint32_t pixel = *canvasPixel(&canvas, x, y);
            row.data()[x * 3] = static_cast<uint8_t>(pixel >> 16);
            row.data()[x * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
            row.data()[x * 3 + 2] = static_cast<uint8_t>(pixel);
        }
        result = deliverRow(params, row.data(), y, canvas.height);
    }
    return result;
}

} // namespace

int32_t loadWmf(FilterLoadParams* params) {
    // Taken before the file is opened, so that the time spent opening and scanning counts against
    // the bound too.
    const int64_t start = steadyMilliseconds();
    LoadSettings settings;
    int32_t result = kernelCheckLoadOptions(params->loadOptions, &settings);
    if (result != RC_OK)
        return result;
    OwnedKernelFile file(params->fileName);
    if (!file.isOpen())
        return RC_OPEN_FAILED;

    Metafile metafile;
    result = openMetafile(&metafile, file.handle());
    if (result != RC_OK)
        return result;
    MetafileGuard metafileGuard{&metafile};

    Canvas canvas;
    result = createCanvas(&canvas, metafile.width, metafile.height, metafile.extent.TL.x,
                          metafile.extent.TL.y, metafile.scaleX, metafile.scaleY);
    if (result != RC_OK)
        return result;
    CanvasGuard canvasGuard{&canvas};
    canvas.deadlineMs = start + int64_t{settings.timeoutSeconds} * 1000;
    canvas.timeoutSeconds = settings.timeoutSeconds;
    result = playMetafile(&metafile, &canvas);
    if (result != RC_OK)
        return result;
    // The guard closes it again on return, which a closed metafile allows.
    closeMetafile(&metafile); // the drawing is done; what the library holds can go

    // Set up only after the drawing succeeded, so a failed or timed-out one returns before this
    // call.
    result = prepareBitmap(params->bitmap, canvas.width, canvas.height, 24);
    if (result != RC_OK)
        return result;
    return deliverRows(canvas, params);
}

} // namespace wmf_filter
