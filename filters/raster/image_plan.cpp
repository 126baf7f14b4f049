// How an image call becomes the bitmap the filter delivers.
#include "filters/raster/image_plan.h"

#include <algorithm>
#include <cmath>

#include "filters/common/image_record.h"

namespace {

// How far an edge of the image may lie from the bounding box: writers round the box to whole
// points, outwards or to the nearest.
constexpr double kBoxSlack = 1.0 + 1e-6;
// How far a strip of a stack may lie from the row boundary it continues, in rows: seams must
// fall between device pixels at the image's own resolution.
constexpr double kSeamSlack = 1e-6;

bool nearZero(double v, double scale) {
    return std::fabs(v) <= scale * 1e-9;
}

void planSamples(const ImageCall& call, ImagePlan* plan) {
    const int32_t bits = call.bitsPerComponent;
    const int32_t n = componentsOf(call.space);
    const double maxSample = (1 << bits) - 1;
    switch (call.space.family) {
    case ColourFamily::Gray: {
        bool inverted = false;
        if (call.decode[0] == 0 && call.decode[1] == 1)
            inverted = false;
        else if (call.decode[0] == 1 && call.decode[1] == 0)
            inverted = true;
        else
            refuse(); // a decode range that is not the whole scale
        plan->paletteCount = 1 << bits;
        greyPalette(plan->palette, plan->paletteCount, inverted);
        plan->bitsPerPixel = bits == 2 ? 8 : bits;
        plan->conversion = bits == 2 ? SampleConversion::Unpack2 : SampleConversion::Copy;
        return;
    }
    case ColourFamily::Indexed: {
        if (call.decode[0] != 0 || call.decode[1] != maxSample)
            refuse();
        const ColourSpace& s = call.space;
        plan->paletteCount = 1 << bits;
        for (int32_t i = 0; i < plan->paletteCount; ++i) {
            // Indices above hival take the last entry, as the colour space clamps them.
            const size_t entry = static_cast<size_t>(i < s.hival ? i : s.hival);
            const uint8_t* c = s.lookup.data() + entry * static_cast<size_t>(s.baseComponents);
            plan->palette[i] = s.baseComponents == 1 ? PaletteEntry{c[0], c[0], c[0], 0}
                                                     : PaletteEntry{c[2], c[1], c[0], 0};
        }
        plan->bitsPerPixel = bits == 2 ? 8 : bits;
        plan->conversion = bits == 2 ? SampleConversion::Unpack2 : SampleConversion::Copy;
        return;
    }
    case ColourFamily::Rgb:
    case ColourFamily::Cmyk:
        for (int32_t k = 0; k < n; ++k) {
            const double d0 = call.decode[2 * k], d1 = call.decode[2 * k + 1];
            if (d0 == 1 && d1 == 0)
                plan->invert[k] = true;
            else if (d0 != 0 || d1 != 1)
                refuse();
        }
        plan->bitsPerPixel = 8 * n;
        plan->sampleLayout = n == 3 ? BITMAP_LAYOUT_RGB : BITMAP_LAYOUT_CMYK;
        plan->conversion = bits == 8 ? SampleConversion::Copy : SampleConversion::Expand;
        return;
    }
}

// Where the image lies on the page and how its rows run; refuses a turn by another angle than a
// quarter, or a shear.
void planPlacement(const ImageCall& call, ImagePlan* plan) {
    Matrix inverse;
    if (!invert(call.imageMatrix, &inverse))
        refuse();
    const Matrix m = multiply(inverse, call.ctm);
    const double w = call.width, h = call.height;
    const double scale = std::fmax(std::fmax(std::fabs(m.a), std::fabs(m.b)),
                                   std::fmax(std::fabs(m.c), std::fabs(m.d)));
    if (!(scale > 0) || !std::isfinite(scale))
        refuse();
    double x0, x1, y0, y1;
    if (nearZero(m.b, scale) && nearZero(m.c, scale)) {
        plan->transposed = false;
        plan->mirrorU = m.a < 0;
        plan->mirrorV = m.d > 0; // rows run up the page: the last one is on top
        x0 = m.e;
        x1 = m.e + m.a * w;
        y0 = m.f;
        y1 = m.f + m.d * h;
        plan->width = call.width;
        plan->height = call.height;
    } else if (nearZero(m.a, scale) && nearZero(m.d, scale)) {
        // A quarter turn: source columns run down or up the page, source rows across it.
        plan->transposed = true;
        plan->mirrorU = m.b > 0;
        plan->mirrorV = m.c < 0;
        x0 = m.e;
        x1 = m.e + m.c * h;
        y0 = m.f;
        y1 = m.f + m.b * w;
        plan->width = call.height;
        plan->height = call.width;
    } else {
        refuse(); // turned by another angle, or sheared
    }
    plan->left = std::fmin(x0, x1);
    plan->right = std::fmax(x0, x1);
    plan->bottom = std::fmin(y0, y1);
    plan->top = std::fmax(y0, y1);
}

bool near(double a, double b, double slack) {
    return std::fabs(a - b) <= slack;
}

// The delivered samples of two plans are of one kind: a stack can be one bitmap.
bool sameSamples(const ImagePlan& a, const ImagePlan& b) {
    return a.width == b.width && a.components == b.components &&
           a.bitsPerComponent == b.bitsPerComponent && a.conversion == b.conversion &&
           a.bitsPerPixel == b.bitsPerPixel && a.sampleLayout == b.sampleLayout &&
           a.paletteCount == b.paletteCount && std::equal(a.invert, a.invert + 4, b.invert) &&
           std::equal(a.palette, a.palette + a.paletteCount, b.palette,
                      [](const PaletteEntry& x, const PaletteEntry& y) {
                          return x.red == y.red && x.green == y.green && x.blue == y.blue;
                      });
}

} // namespace

void planImage(const ImageCall& call, ImagePlan* plan) {
    *plan = ImagePlan{};
    plan->sourceWidth = call.width;
    plan->sourceHeight = call.height;
    plan->components = componentsOf(call.space);
    plan->bitsPerComponent = call.bitsPerComponent;
    plan->sourceRowBytes = (int64_t{call.width} * plan->components * call.bitsPerComponent + 7) / 8;
    planSamples(call, plan);
    planPlacement(call, plan);
    if (checkImageSize(plan->width, plan->height, plan->bitsPerPixel) != RC_OK)
        refuse(); // larger than a sibling delivers: refused before anything is allocated
}

bool fillsBox(const ImagePlan& plan, const BoundingBox& box) {
    return box.known && near(plan.left, box.x1, kBoxSlack) && near(plan.right, box.x2, kBoxSlack) &&
           near(plan.bottom, box.y1, kBoxSlack) && near(plan.top, box.y2, kBoxSlack);
}

bool startsStack(const ImagePlan& plan, const BoundingBox& box) {
    return box.known && !plan.reorders() && near(plan.left, box.x1, kBoxSlack) &&
           near(plan.right, box.x2, kBoxSlack) && near(plan.top, box.y2, kBoxSlack) &&
           plan.bottom > box.y1 + kBoxSlack;
}

bool continuesStack(const ImagePlan& above, const ImagePlan& next) {
    if (next.reorders() || !sameSamples(above, next))
        return false;
    // The same columns, rows of the same height, the top on the row boundary above.
    const double row = (above.top - above.bottom) / above.height;
    const double slack = row * kSeamSlack;
    return near(next.left, above.left, slack) && near(next.right, above.right, slack) &&
           near(next.top, above.bottom, slack) &&
           near((next.top - next.bottom) / next.height, row, row * kSeamSlack);
}

bool endsStack(const ImagePlan& last, const BoundingBox& box) {
    return near(last.bottom, box.y1, kBoxSlack);
}
