/*
 * Turns libwmf's drawing records into cairo paths and hands each path to strokeShape or
 * paintShape. A draw procedure fetches the canvas, returns if there is none, and passes on a
 * callback that builds the path in pixels, shifted by the offset the callback receives. Lines,
 * polylines and open arcs go to strokeShape, closed figures to paintShape. Curves are built as
 * arcs of a unit circle, moved and scaled to the figure's box under a saved matrix.
 */
#include "filters/wmf/device_shapes.h"

#include <cmath>

#include "filters/wmf/device_paint.h"

namespace wmf_filter {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The first point starts a new subpath, so repeated calls add separate outlines to one path. The
// path is left open; a caller that wants a closed figure closes it. A count of zero adds nothing.
void addPoints(cairo_t* cr, const Canvas* canvas, const wmfD_Coord* points, int count,
               double offset) {
    for (int i = 0; i < count; ++i) {
        const double x = pixelX(canvas, points[i].x) + offset;
        const double y = pixelY(canvas, points[i].y) + offset;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
}

// An elliptic path segment inside the box TL-BR. libwmf hands the metafile's rays with start
// and end exchanged, so the metafile's counter-clockwise sweep from its start to its end is a
// clockwise one (on the page, y growing downwards) from the start given here to the end;
// equal rays give the whole ellipse.
struct ArcGeometry {
    double cx, cy, rx, ry, from, to;
};

// On false the two angles are unset, so the geometry must not be used.
bool arcGeometry(const Canvas* canvas, const wmfDrawArc_t* arc, double offset, ArcGeometry* g) {
    const auto [left, top, right, bottom] = pixelBox(canvas, arc->TL, arc->BR, offset);
    g->cx = (left + right) / 2;
    g->cy = (top + bottom) / 2;
    g->rx = std::fabs(right - left) / 2;
    g->ry = std::fabs(bottom - top) / 2;
    // Written as negations so that a NaN radius is turned away along with a zero one; both radii
    // are divisors below.
    if (!(g->rx > 0) || !(g->ry > 0))
        return false;
    // Dividing by the radii turns the ray into an angle on the unit circle that addArc stretches.
    // With rx 20 and ry 10 the ray (20, 10) becomes atan2(1, 1), 45 degrees, though on the page it
    // lies at about 27.
    g->from = std::atan2(pixelsDown(canvas, arc->start.y) / g->ry,
                         pixelsAcross(canvas, arc->start.x) / g->rx);
    g->to = std::atan2(pixelsDown(canvas, arc->end.y) / g->ry,
                       pixelsAcross(canvas, arc->end.x) / g->rx);
    // Equal angles would leave cairo_arc nothing to sweep, so a full turn is added. An end that is
    // merely smaller needs no such step: cairo_arc raises it by full turns until it passes the
    // start.
    if (std::fabs(g->from - g->to) < 1e-9)
        g->to = g->from + kTwoPi;
    return true;
}

// Restoring the matrix keeps the points already in the path, so the arc stays elliptic while a
// later stroke is not stretched by the radii. If there is a current point, cairo_arc first draws a
// straight line from it to the arc's start.
void addArc(cairo_t* cr, const ArcGeometry& g) {
    cairo_save(cr);
    cairo_translate(cr, g.cx, g.cy);
    cairo_scale(cr, g.rx, g.ry);
    // cairo's angles grow from x towards y: clockwise on the page.
    cairo_arc(cr, 0, 0, 1, g.from, g.to);
    cairo_restore(cr);
}

void addEllipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // Scaling by zero would put the cairo context into an error state, so a flat ellipse adds
    // nothing.
    if (!(rx > 0) || !(ry > 0))
        return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // Drops the current point, so that no line leads from an earlier figure to the start of the
    // ellipse.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, kTwoPi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// A rectangle whose corners are quarter ellipses of the given full width and height.
void addRoundedRectangle(cairo_t* cr, double left, double top, double right, double bottom,
                         double cornerWidth, double cornerHeight) {
    // Each radius is held to half the side, so that opposite corners cannot overlap: a 100 x 40
    // box with 60 x 60 corners gets rx 30 and ry 20. Left must not exceed right, nor top exceed
    // bottom.
    const double rx = std::fmin(std::fabs(cornerWidth) / 2, (right - left) / 2);
    const double ry = std::fmin(std::fabs(cornerHeight) / 2, (bottom - top) / 2);
    if (!(rx > 0) || !(ry > 0)) {
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        return;
    }
    const double quarter = kTwoPi / 4;
    const auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + quarter);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    // The corners run clockwise from the top right, and cairo_arc supplies the straight edge from
    // each to the next. The angle -quarter points up, 0 right, quarter down and 2 * quarter left.
    corner(right - rx, top + ry, -quarter);
    corner(right - rx, bottom - ry, 0);
    corner(left + rx, bottom - ry, quarter);
    corner(left + rx, top + ry, 2 * quarter);
    cairo_close_path(cr);
}

enum class ArcKind { Open, Chord, Pie };

void paintArc(wmfAPI* api, wmfDrawArc_t* arc, ArcKind kind) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    const auto build = [&](cairo_t* cr, double offset) {
        ArcGeometry g;
        if (!arcGeometry(canvas, arc, offset, &g))
            return;
        // With the centre as current point, addArc draws the pie's first straight side and closing
        // the path draws the second. For a chord, closing joins the arc's end to its start.
        if (kind == ArcKind::Pie)
            cairo_move_to(cr, g.cx, g.cy);
        addArc(cr, g);
        if (kind != ArcKind::Open)
            cairo_close_path(cr);
    };
    if (kind == ArcKind::Open)
        strokeShape(canvas, arc->dc, build);
    else
        paintShape(api, canvas, arc->dc, build);
}

} // namespace

void drawLine(wmfAPI* api, wmfDrawLine_t* line) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    const wmfD_Coord points[2] = {line->from, line->to};
    strokeShape(canvas, line->dc,
                [&](cairo_t* cr, double offset) { addPoints(cr, canvas, points, 2, offset); });
}

void drawPolyline(wmfAPI* api, wmfPolyLine_t* polyline) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr || polyline->pt == nullptr || polyline->count < 2)
        return;
    strokeShape(canvas, polyline->dc, [&](cairo_t* cr, double offset) {
        addPoints(cr, canvas, polyline->pt, polyline->count, offset);
    });
}

void drawPolygon(wmfAPI* api, wmfPolyLine_t* polygon) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr || polygon->pt == nullptr || polygon->count < 2)
        return;
    paintShape(api, canvas, polygon->dc, [&](cairo_t* cr, double offset) {
        addPoints(cr, canvas, polygon->pt, polygon->count, offset);
        cairo_close_path(cr);
    });
}

void drawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr || polygons->pt == nullptr || polygons->count == nullptr)
        return;
    // All polygons make one path, so the fill rule decides how their overlaps fill.
    paintShape(api, canvas, polygons->dc, [&](cairo_t* cr, double offset) {
        for (U16 i = 0; i < polygons->npoly; ++i) {
            // Only the missing or too short polygon is skipped; the others are still painted.
            if (polygons->pt[i] == nullptr || polygons->count[i] < 2)
                continue;
            addPoints(cr, canvas, polygons->pt[i], polygons->count[i], offset);
            cairo_close_path(cr);
        }
    });
}

void drawRectangle(wmfAPI* api, wmfDrawRectangle_t* rectangle) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    paintShape(api, canvas, rectangle->dc, [&](cairo_t* cr, double offset) {
        const auto [x0, y0, x1, y1] = pixelBox(canvas, rectangle->TL, rectangle->BR, offset);
        // The corners are sorted because a negative width or height would give a negative radius
        // limit and lose the rounding.
        addRoundedRectangle(cr, std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1),
                            std::fmax(y0, y1), pixelsAcross(canvas, rectangle->width),
                            pixelsDown(canvas, rectangle->height));
    });
}

void drawEllipse(wmfAPI* api, wmfDrawArc_t* arc) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    paintShape(api, canvas, arc->dc, [&](cairo_t* cr, double offset) {
        const auto [x0, y0, x1, y1] = pixelBox(canvas, arc->TL, arc->BR, offset);
        // The midpoint and the absolute half sides are the same whichever corner comes first. The
        // record's start and end rays play no part here.
        addEllipse(cr, (x0 + x1) / 2, (y0 + y1) / 2, std::fabs(x1 - x0) / 2,
                   std::fabs(y1 - y0) / 2);
    });
}

void drawArc(wmfAPI* api, wmfDrawArc_t* arc) {
    paintArc(api, arc, ArcKind::Open);
}
void drawChord(wmfAPI* api, wmfDrawArc_t* arc) {
    paintArc(api, arc, ArcKind::Chord);
}
void drawPie(wmfAPI* api, wmfDrawArc_t* arc) {
    paintArc(api, arc, ArcKind::Pie);
}

} // namespace wmf_filter
