#include "filters/wmf/device.h"

#include "filters/wmf/device_bitmap.h"
#include "filters/wmf/device_raster.h"
#include "filters/wmf/device_shapes.h"

namespace wmf_filter {
namespace {

// The canvas is made before playing and released after the library, so opening, closing,
// beginning and ending a play have nothing to do; the per-context user data is not used.
void deviceNothing(wmfAPI*) {}
void userDataNothing(wmfAPI*, wmfUserData_t*) {}
void textNothing(wmfAPI*, wmfDrawText_t*) {}

} // namespace

void installDevice(wmfAPI* api) {
    auto* device = static_cast<wmfFunctionReference*>(api->function_reference);
    device->device_open = deviceNothing;
    device->device_close = deviceNothing;
    device->device_begin = deviceNothing;
    device->device_end = deviceNothing;
    device->flood_interior = floodInterior;
    device->flood_exterior = floodExterior;
    device->draw_pixel = drawPixel;
    device->draw_pie = drawPie;
    device->draw_chord = drawChord;
    device->draw_arc = drawArc;
    device->draw_ellipse = drawEllipse;
    device->draw_line = drawLine;
    device->poly_line = drawPolyline;
    device->draw_polygon = drawPolygon;
    device->draw_polypolygon = drawPolyPolygon;
    device->draw_rectangle = drawRectangle;
    device->rop_draw = drawRop;
    device->bmp_draw = drawBitmap;
    device->bmp_read = readDeviceBitmap;
    device->bmp_free = freeDeviceBitmap;
    device->draw_text = textNothing;
    device->udata_init = userDataNothing;
    device->udata_copy = userDataNothing;
    device->udata_set = userDataNothing;
    device->udata_free = userDataNothing;
    device->region_frame = regionFrame;
    device->region_paint = regionPaint;
    device->region_clip = regionClip;
    api->device_data = nullptr; // no canvas while the player scans
}

} // namespace wmf_filter
