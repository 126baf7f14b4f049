// The device's pixel procedures: bitmaps, pattern transfers, single pixels, flood fills and
// regions. Raster operations are worked out pixel by pixel against what the canvas holds,
// and the result goes onto the canvas through cairo, so the clip region applies to it as to
// everything else.
#ifndef FILTERS_WMF_DEVICE_RASTER_H
#define FILTERS_WMF_DEVICE_RASTER_H

#include <libwmf/api.h>
#include <libwmf/ipa.h>

namespace wmf_filter {

// A bitmap scaled to its destination by nearest neighbour: with as many destination pixels
// as source pixels (the bitmap previews that EPS writers embed), every pixel is copied as it
// is.
void drawBitmap(wmfAPI* api, wmfBMP_Draw_t* draw);
void drawRop(wmfAPI* api, wmfROP_Draw_t* draw);
void drawPixel(wmfAPI* api, wmfDrawPixel_t* pixel);
void floodInterior(wmfAPI* api, wmfFlood_t* flood);
void floodExterior(wmfAPI* api, wmfFlood_t* flood);
void regionFrame(wmfAPI* api, wmfPolyRectangle_t* rectangles);
void regionPaint(wmfAPI* api, wmfPolyRectangle_t* rectangles);
void regionClip(wmfAPI* api, wmfPolyRectangle_t* rectangles);

} // namespace wmf_filter

#endif
