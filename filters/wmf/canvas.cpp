/*
 * Sets up and tears down a white cairo drawing surface over pixels from the kernel's allocator.
 * createCanvas overwrites the whole struct, so it must not be given a canvas that still holds
 * resources. After success the caller releases everything through destroyCanvas, which zeroes the
 * struct again.
 */
#include "filters/wmf/canvas.h"

#include <cstdint>
#include <cstring>

#include "eps/kernel/kernel.h"

namespace wmf_filter {

int32_t createCanvas(Canvas* canvas, int32_t width, int32_t height, double originX, double originY,
                     double scaleX, double scaleY) {
    std::memset(canvas, 0, sizeof *canvas);
    const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    // Multiplied in 64 bits because the allocation below uses 32: 30000 by 20000 pixels needs
    // 2,400,000,000 bytes and is refused.
    if (stride <= 0 || static_cast<int64_t>(stride) * height > INT32_MAX)
        return RC_NO_MEMORY;
    canvas->pixels = static_cast<uint8_t*>(kernelAlloc(stride * height));
    if (canvas->pixels == nullptr)
        return RC_NO_MEMORY;
    canvas->width = width;
    canvas->height = height;
    canvas->stride = stride;
    canvas->originX = originX;
    canvas->originY = originY;
    canvas->scaleX = scaleX;
    canvas->scaleY = scaleY;
    canvas->deadlineMs = INT64_MAX;
    canvas->surface = cairo_image_surface_create_for_data(canvas->pixels, CAIRO_FORMAT_RGB24, width,
                                                          height, stride);
    canvas->cr = cairo_create(canvas->surface);
    // A context made on a failed surface carries its error, so this one check covers both.
    if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) {
        destroyCanvas(canvas);
        return RC_NO_MEMORY;
    }
    cairo_set_source_rgb(canvas->cr, 1.0, 1.0, 1.0);
    cairo_paint(canvas->cr);
    return RC_OK;
}

void destroyCanvas(Canvas* canvas) {
    // cairo hands out inert error objects rather than null, and destroying those is harmless.
    if (canvas->cr != nullptr)
        cairo_destroy(canvas->cr);
    if (canvas->surface != nullptr)
        cairo_surface_destroy(canvas->surface);
    if (canvas->floodMarks != nullptr)
        cairo_surface_destroy(canvas->floodMarks);
    // Freed after the surface, which draws into this buffer without owning it.
    kernelFree(canvas->pixels);
    std::memset(canvas, 0, sizeof *canvas);
}

} // namespace wmf_filter
