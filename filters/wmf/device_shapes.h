// The device's vector procedures: lines, polylines, polygons, rectangles, ellipses, arcs,
// chords and pies, drawn with cairo in the pen and brush of the record's device context.
#ifndef FILTERS_WMF_DEVICE_SHAPES_H
#define FILTERS_WMF_DEVICE_SHAPES_H

#include <libwmf/api.h>
#include <libwmf/ipa.h>

namespace wmf_filter {

void drawLine(wmfAPI* api, wmfDrawLine_t* line);
void drawPolyline(wmfAPI* api, wmfPolyLine_t* polyline);
void drawPolygon(wmfAPI* api, wmfPolyLine_t* polygon);
void drawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons);
void drawRectangle(wmfAPI* api, wmfDrawRectangle_t* rectangle);
void drawEllipse(wmfAPI* api, wmfDrawArc_t* arc);
void drawArc(wmfAPI* api, wmfDrawArc_t* arc);
void drawChord(wmfAPI* api, wmfDrawArc_t* arc);
void drawPie(wmfAPI* api, wmfDrawArc_t* arc);

} // namespace wmf_filter

#endif
