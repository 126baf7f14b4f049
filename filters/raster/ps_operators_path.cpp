// Paths, for the clips that writers set around a page: cairo clips to the page's rectangle
// (rectclip, and "re W n" through its prolog) before it draws an image. A clip changes no
// pixel of the page when it holds the whole bounding box: anything outside the box is off the
// page anyway. So a clip to a rectangle that holds the box is kept as nothing at all, and any
// other clip (smaller, slanted, of another shape, or of no path) refuses the page. Painting a
// path (fill, stroke) is not in the subset: those operators stay unknown and refuse it too.
#include <algorithm>
#include <cmath>

#include "filters/raster/ps_operators.h"

namespace {

using M = Machine;
using Point = std::pair<double, double>;

// How far a clip's edge may lie inside the box, in points: rounding only, since the image must
// reach the box's edges (a box rounded outwards lies outside the image, never inside a clip
// of the image's own size).
constexpr double kClipSlack = 1e-6;

Point toDefault(const Matrix& m, double x, double y) {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

Point deltaToDefault(const Matrix& m, double dx, double dy) {
    return {m.a * dx + m.c * dy, m.b * dx + m.d * dy};
}

void popPoint(M& m, double* x, double* y) {
    *y = m.popNumber();
    *x = m.popNumber();
    if (!std::isfinite(*x) || !std::isfinite(*y))
        refuse();
}

// A subpath holds few points in any page the subset takes; a path of many is not a clip
// around a page.
constexpr size_t kMaxPathPoints = 64;

void addPoint(M& m, Point p) {
    M::Path& path = m.graphics_.path;
    if (path.points.size() >= kMaxPathPoints)
        refuse();
    path.points.push_back(p);
}

Point currentPoint(const M& m) {
    const M::Path& path = m.graphics_.path;
    if (!path.open || path.points.empty())
        refuse(); // nocurrentpoint
    return path.closed ? path.points[path.start] : path.points.back();
}

void moveTo(M& m, Point p) {
    M::Path& path = m.graphics_.path;
    ++path.subpaths;
    path.open = true;
    path.closed = false;
    path.start = path.points.size();
    addPoint(m, p);
}

// A segment after closepath begins a new subpath at the closed one's start.
void lineTo(M& m, Point p) {
    if (m.graphics_.path.closed)
        moveTo(m, currentPoint(m));
    addPoint(m, p);
}

// The operands x y as a point in default user space.
Point popAbsolute(M& m) {
    double x = 0, y = 0;
    popPoint(m, &x, &y);
    return toDefault(m.graphics_.ctm, x, y);
}
// The operands dx dy as a point in default user space, from the current point.
Point popRelative(M& m) {
    double dx = 0, dy = 0;
    popPoint(m, &dx, &dy);
    const Point from = currentPoint(m);
    const Point d = deltaToDefault(m.graphics_.ctm, dx, dy);
    return {from.first + d.first, from.second + d.second};
}

void opMoveto(M& m) {
    moveTo(m, popAbsolute(m));
}
void opRmoveto(M& m) {
    moveTo(m, popRelative(m));
}
void opLineto(M& m) {
    const Point to = popAbsolute(m);
    (void)currentPoint(m);
    lineTo(m, to);
}
void opRlineto(M& m) {
    lineTo(m, popRelative(m));
}
// A clip closes its subpaths itself; closing one only moves the current point to its start.
void opClosepath(M& m) {
    M::Path& path = m.graphics_.path;
    if (path.open && !path.points.empty())
        path.closed = true;
}
void opNewpath(M& m) {
    m.graphics_.path = M::Path{};
}

// Keeps a clip to a polygon that holds the whole bounding box; refuses any other. The polygon
// must be an axis-aligned rectangle gone round once: four corners in order (a fifth point may
// close it), each edge along an axis, so that neither a bow-tie of the same corners nor a
// rectangle wound twice (empty under eoclip) passes.
void clipTo(M& m, std::vector<Point> corners) {
    const auto near = [](double a, double b) { return std::fabs(a - b) <= kClipSlack; };
    if (corners.size() == 5 && near(corners[4].first, corners[0].first) &&
        near(corners[4].second, corners[0].second))
        corners.pop_back();
    if (corners.size() != 4)
        refuse();
    for (size_t i = 0; i < 4; ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % 4];
        if (!near(a.first, b.first) && !near(a.second, b.second))
            refuse();
    }
    double x1 = corners[0].first, x2 = x1, y1 = corners[0].second, y2 = y1;
    for (const Point& p : corners) {
        x1 = std::min(x1, p.first);
        x2 = std::max(x2, p.first);
        y1 = std::min(y1, p.second);
        y2 = std::max(y2, p.second);
    }
    // Every point is one of the rectangle's corners, and each corner is there.
    bool seen[4] = {false, false, false, false};
    for (const Point& p : corners) {
        const bool left = near(p.first, x1), right = near(p.first, x2);
        const bool bottom = near(p.second, y1), top = near(p.second, y2);
        if ((!left && !right) || (!bottom && !top))
            refuse();
        seen[(right ? 1 : 0) + (top ? 2 : 0)] = true;
    }
    if (!(seen[0] && seen[1] && seen[2] && seen[3]))
        refuse();
    const BoundingBox& box = m.boundingBox();
    if (!box.known || x1 > box.x1 + kClipSlack || y1 > box.y1 + kClipSlack ||
        x2 < box.x2 - kClipSlack || y2 < box.y2 - kClipSlack)
        refuse(); // the clip cuts into the page
}

// clip and eoclip: a path of one subpath, a rectangle. The path stays, as clip leaves it.
void opClip(M& m) {
    const M::Path& path = m.graphics_.path;
    if (path.subpaths != 1)
        refuse();
    clipTo(m, path.points);
}

void opRectclip(M& m) {
    if (m.top().type == Type::Array || m.top().type == Type::String)
        refuse(); // several rectangles at once
    const double h = m.popNumber();
    const double w = m.popNumber();
    double x = 0, y = 0;
    popPoint(m, &x, &y);
    if (!std::isfinite(w) || !std::isfinite(h))
        refuse();
    const Matrix& t = m.graphics_.ctm;
    clipTo(m, {toDefault(t, x, y), toDefault(t, x + w, y), toDefault(t, x + w, y + h),
               toDefault(t, x, y + h)});
    opNewpath(m);
}

} // namespace

const OperatorEntry kPathOperators[] = {
    {"newpath", opNewpath}, {"moveto", opMoveto},   {"rmoveto", opRmoveto},
    {"lineto", opLineto},   {"rlineto", opRlineto}, {"closepath", opClosepath},
    {"clip", opClip},       {"eoclip", opClip},     {"rectclip", opRectclip},
};
const size_t kPathOperatorCount = sizeof kPathOperators / sizeof kPathOperators[0];
