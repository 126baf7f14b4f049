// What the device's drawing procedures share: the canvas of a call, device points as pixel
// coordinates, and the pen and brush of the device context as cairo sources.
//
// Conventions: a device point is a pixel corner, so a filled rectangle from (0, 0) to (10, 10)
// covers exactly 10 x 10 pixels. Outlines run through pixel centres (half a pixel to the right
// and down), so a one-pixel line lies on the pixel row of its coordinate, as the metafile's
// own platform draws it.
#ifndef FILTERS_WMF_DEVICE_PAINT_H
#define FILTERS_WMF_DEVICE_PAINT_H

#include <libwmf/api.h>
#include <libwmf/ipa.h>

#include <cstdint>

#include "filters/wmf/canvas.h"

namespace wmf_filter {

constexpr double kStrokeOffset = 0.5;

inline Canvas* canvasOf(wmfAPI* api) {
    return static_cast<Canvas*>(api->device_data);
}

inline double pixelX(const Canvas* canvas, double x) {
    return (x - canvas->originX) * canvas->scaleX;
}
inline double pixelY(const Canvas* canvas, double y) {
    return (y - canvas->originY) * canvas->scaleY;
}
// The corners tl and br of a device box in pixels, each moved by offset down and right.
struct PixelBox {
    double x0, y0, x1, y1;
};
inline PixelBox pixelBox(const Canvas* canvas, const wmfD_Coord& tl, const wmfD_Coord& br) {
    return {pixelX(canvas, tl.x), pixelY(canvas, tl.y), pixelX(canvas, br.x), pixelY(canvas, br.y)};
}
inline PixelBox pixelBox(const Canvas* canvas, const wmfD_Coord& tl, const wmfD_Coord& br,
                         double offset) {
    return {pixelX(canvas, tl.x) + offset, pixelY(canvas, tl.y) + offset,
            pixelX(canvas, br.x) + offset, pixelY(canvas, br.y) + offset};
}
// Lengths of the device space in pixels.
inline double pixelsAcross(const Canvas* canvas, double length) {
    return length * canvas->scaleX;
}
inline double pixelsDown(const Canvas* canvas, double length) {
    return length * canvas->scaleY;
}

inline uint32_t packRgb(const wmfRGB& color) {
    return (uint32_t{color.r} << 16) | (uint32_t{color.g} << 8) | color.b;
}

void setSourceColor(cairo_t* cr, const wmfRGB& color);

// Set the brush (fill) or pen (outline) of dc as cairo's source and state. False when the
// brush or pen draws nothing, and then cairo is left as it was.
[[nodiscard]] bool applyBrush(wmfAPI* api, Canvas* canvas, const wmfDC* dc);
[[nodiscard]] bool applyPen(Canvas* canvas, const wmfDC* dc);

// Fills and then outlines a shape; build(cr, offset) adds its path with every coordinate
// shifted by offset pixels (0 for the fill, kStrokeOffset for the outline).
template <typename Build>
void paintShape(wmfAPI* api, Canvas* canvas, const wmfDC* dc, Build build) {
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    if (applyBrush(api, canvas, dc)) {
        cairo_new_path(cr);
        build(cr, 0.0);
        cairo_fill(cr);
    }
    if (applyPen(canvas, dc)) {
        cairo_new_path(cr);
        build(cr, kStrokeOffset);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Outlines an open figure (lines, arcs) with the pen only.
template <typename Build> void strokeShape(Canvas* canvas, const wmfDC* dc, Build build) {
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    if (applyPen(canvas, dc)) {
        cairo_new_path(cr);
        build(cr, kStrokeOffset);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

} // namespace wmf_filter

#endif
