// The drawing surface: 24-bit RGB pixels in a kernel block, drawn by cairo. A device point
// (x, y) of libwmf's lies at pixel coordinates ((x - originX) * scaleX, (y - originY) *
// scaleY); the scales are 1 but where libwmf's device space is not the picture's (see
// metafile.h).
#ifndef FILTERS_WMF_CANVAS_H
#define FILTERS_WMF_CANVAS_H

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace wmf_filter {

struct Canvas {
    uint8_t* pixels; // kernel block: stride * height bytes of cairo's RGB24 pixels
    int32_t width;
    int32_t height;
    int32_t stride;
    double originX;
    double originY;
    double scaleX;
    double scaleY;
    cairo_surface_t* surface;
    cairo_t* cr;
    // Drawing stops when the monotonic clock passes deadlineMs, timeoutSeconds after the load
    // began; timedOut then says so.
    int64_t deadlineMs;
    int32_t timeoutSeconds;
    bool timedOut;
    // The flood fills' marks, one byte a pixel: made at the first fill, cleared after each.
    cairo_surface_t* floodMarks;
};

// A white canvas without a deadline. RC_OK, or RC_NO_MEMORY with nothing held.
[[nodiscard]] int32_t createCanvas(Canvas* canvas, int32_t width, int32_t height, double originX,
                                   double originY, double scaleX, double scaleY);
// Releases what createCanvas took; safe on a canvas it never filled (all null).
void destroyCanvas(Canvas* canvas);

// The pixel at (x, y) as 0xRRGGBB; the caller flushes cairo first and keeps x, y in range.
inline uint32_t* canvasPixel(const Canvas* canvas, int32_t x, int32_t y) {
    return reinterpret_cast<uint32_t*>(canvas->pixels + static_cast<size_t>(y) * canvas->stride) +
           x;
}

} // namespace wmf_filter

#endif
