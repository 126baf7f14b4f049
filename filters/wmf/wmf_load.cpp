#include "eps/kernel/kernel.h"
#include "filters/wmf/canvas.h"
#include "filters/wmf/metafile.h"
#include "filters/wmf/wmf_filter.h"

namespace wmf_filter {
namespace {

struct HandleGuard {
    KernelHandle handle;
    ~HandleGuard() { (void)kernelClose(handle); }
};

struct CanvasGuard {
    Canvas* canvas;
    ~CanvasGuard() { destroyCanvas(canvas); }
};

// One row a call, top row first; the first result other than RC_OK ends the delivery.
int32_t deliverRows(const Canvas& canvas, FilterLoadParams* params) {
    const int32_t rowBytes = canvas.width * 3;
    const int32_t paddedBytes = (rowBytes + 3) / 4 * 4;
    auto* row = static_cast<uint8_t*>(kernelAlloc(paddedBytes));
    if (row == nullptr)
        return RC_NO_MEMORY;
    for (int32_t i = rowBytes; i < paddedBytes; ++i)
        row[i] = 0;
    cairo_surface_flush(canvas.surface);
    int32_t result = RC_OK;
    for (int32_t y = 0; y < canvas.height && result == RC_OK; ++y) {
        for (int32_t x = 0; x < canvas.width; ++x) {
            const uint32_t pixel = *canvasPixel(&canvas, x, y);
            row[x * 3] = static_cast<uint8_t>(pixel >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(pixel);
        }
        uint32_t flags = ROW_FLAGS_ALWAYS;
        if (y == 0)
            flags |= ROW_FLAG_FIRST;
        if (y == canvas.height - 1)
            flags |= ROW_FLAG_LAST;
        result = params->rowCallback(params->fileInfo, params->bitmap, row, flags, y, 1,
                                     params->userData);
    }
    kernelFree(row);
    return result;
}

} // namespace

int32_t loadWmf(FilterLoadParams* params) {
    const KernelHandle handle =
        kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return RC_OPEN_FAILED;
    HandleGuard handleGuard{handle};

    Metafile metafile;
    int32_t result = openMetafile(&metafile, handle);
    if (result != RC_OK)
        return result;
    MetafileGuard metafileGuard{&metafile};

    Canvas canvas;
    result = createCanvas(&canvas, metafile.width, metafile.height, metafile.extent.TL.x,
                          metafile.extent.TL.y, metafile.scaleX, metafile.scaleY);
    if (result != RC_OK)
        return result;
    CanvasGuard canvasGuard{&canvas};
    result = playMetafile(&metafile, &canvas);
    if (result != RC_OK)
        return result;
    closeMetafile(&metafile); // the drawing is done; what the library holds can go

    BitmapRecord* bitmap = params->bitmap;
    if ((bitmap->flags & BITMAP_FLAG_HAS_STORAGE) == 0) {
        result = kernelInitBitmap(bitmap, bitmap->recordSize, canvas.width, canvas.height, 24);
        if (result != RC_OK)
            return result;
    }
    bitmap->viewPerspective = VIEW_TOP_DOWN;
    bitmap->colorOrder = 0; // RGB
    return deliverRows(canvas, params);
}

} // namespace wmf_filter
