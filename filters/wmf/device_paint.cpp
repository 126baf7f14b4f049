/*
 * Turns the brush or pen of a device context into cairo state for the fill or stroke that follows.
 * A hatch or bitmap brush is first drawn into an image that becomes a repeating source; other
 * visible brushes become a plain colour. The source, fill rule, dash and line settings stay in the
 * cairo context afterwards, so callers put cairo_save and cairo_restore around the call.
 */
#include "filters/wmf/device_paint.h"

#include <libwmf/defs.h>

#include "filters/wmf/device_bitmap.h"

namespace wmf_filter {
namespace {

constexpr int kHatchSize = 8;

// Whether pixel (x, y) of the 8 x 8 hatch cell carries a line of the given hatch style.
bool hatchBit(uint16_t hatch, int x, int y) {
    const bool horizontal = y == kHatchSize / 2;
    const bool vertical = x == kHatchSize / 2;
    const bool forward = x == y;                   // "\"
    // This diagonal runs from (7, 0) to (0, 7), corner to corner like the forward one, so both go
    // on unbroken into the neighbouring cells when the cell repeats.
    const bool backward = x + y == kHatchSize - 1; // "/"
    switch (hatch) {
    case HS_HORIZONTAL:
        return horizontal;
    case HS_VERTICAL:
        return vertical;
    case HS_FDIAGONAL:
        return forward;
    case HS_BDIAGONAL:
        return backward;
    case HS_CROSS:
        return horizontal || vertical;
    case HS_DIAGCROSS:
        return forward || backward;
    default:
        // An unknown style has no lines, so the cell shows only its background.
        return false;
    }
}

// A repeating source from a surface, its pixel (0, 0) on canvas pixel (0, 0).
void setRepeatingSource(cairo_t* cr, cairo_surface_t* cell) {
    cairo_set_source_surface(cr, cell, 0, 0);
    // cairo_get_source lends the context's own pattern: it must be asked for after the source is
    // set, and it is not destroyed here.
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
}

// The hatch cell: lines in the brush colour on the background colour when the background
// mode is opaque, on nothing when it is transparent.
cairo_surface_t* hatchCell(const wmfDC* dc) {
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kHatchSize, kHatchSize);
    // The failed surface goes back as it is; applyBrush checks the status of both kinds of cell in
    // one place and destroys them.
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS)
        return cell;
    cairo_surface_flush(cell);
    const bool opaque = dc->bgmode == OPAQUE;
    // ARGB32 holds colours multiplied by alpha. Alpha is only 255 or 0 here, so the packed colour
    // can be used unchanged, and a transparent background is plain 0.
    const uint32_t line = 0xFF000000u | packRgb(dc->brush->lbColor);
    const uint32_t back = opaque ? 0xFF000000u | packRgb(dc->bgcolor) : 0;
    unsigned char* data = cairo_image_surface_get_data(cell);
    const int stride = cairo_image_surface_get_stride(cell);
    for (int y = 0; y < kHatchSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < kHatchSize; ++x)
            row[x] = hatchBit(dc->brush->lbHatch, x, y) ? line : back;
    }
    cairo_surface_mark_dirty(cell);
    return cell;
}

// Copies the device's packed three-byte pixels into cairo's 32-bit ones. rgb runs on from row to
// row without a gap, while cairo's rows are found by their stride.
cairo_surface_t* bitmapCell(const DeviceBitmap* bitmap) {
    cairo_surface_t* cell =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap->width, bitmap->height);
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS)
        return cell;
    cairo_surface_flush(cell);
    unsigned char* data = cairo_image_surface_get_data(cell);
    const int stride = cairo_image_surface_get_stride(cell);
    const uint8_t* rgb = bitmapRgb(bitmap);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int32_t x = 0; x < bitmap->width; ++x, rgb += 3)
            row[x] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
    }
    cairo_surface_mark_dirty(cell);
    return cell;
}

// Dash lengths are multiples of the pen width: PS_DASH with a 2 pixel pen gives 36 pixels on and
// 12 off. Styles without a pattern return with dash and cap untouched.
void setDash(cairo_t* cr, uint16_t style, double width) {
    static const double kDash[] = {18, 6};
    static const double kDot[] = {3, 3};
    static const double kDashDot[] = {9, 6, 3, 6};
    static const double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    static const double kAlternate[] = {1, 1};
    const double* pattern = nullptr;
    int count = 0;
    switch (style) {
    case PS_DASH:
        pattern = kDash, count = 2;
        break;
    case PS_DOT:
        pattern = kDot, count = 2;
        break;
    case PS_DASHDOT:
        pattern = kDashDot, count = 4;
        break;
    case PS_DASHDOTDOT:
        pattern = kDashDotDot, count = 6;
        break;
    case PS_ALTERNATE:
        pattern = kAlternate, count = 2;
        break;
    default:
        return;
    }
    double scaled[6];
    for (int i = 0; i < count; ++i)
        scaled[i] = pattern[i] * width;
    cairo_set_dash(cr, scaled, count, 0);
    // Round or square caps would lengthen every dash by half a pen width at both ends, which would
    // close the one-width gaps of PS_ALTERNATE. This replaces the cap that applyPen chose.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

} // namespace

void setSourceColor(cairo_t* cr, const wmfRGB& color) {
    cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

// Builds the cell before touching cairo, so that every return of false leaves the source and fill
// rule as they were. A bitmap pattern without data leaves cell null and falls back to the brush
// colour.
bool applyBrush(wmfAPI* api, Canvas* canvas, const wmfDC* dc) {
    const wmfBrush* brush = dc->brush;
    if (brush == nullptr)
        return false;
    cairo_t* cr = canvas->cr;
    cairo_fill_rule_t rule =
        dc->polyfillmode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
    cairo_surface_t* cell = nullptr;
    switch (brush->lbStyle) {
    case BS_NULL:
        return false;
    case BS_HATCHED:
        cell = hatchCell(dc);
        break;
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        if (brush->bmp.data != nullptr)
            cell = bitmapCell(static_cast<const DeviceBitmap*>(brush->bmp.data));
        break;
    default: // solid, and patterns that the metafile cannot carry here, in the brush colour
        break;
    }
    if (cell != nullptr) {
        if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(cell);
            api->err = wmf_E_InsMem;
            return false;
        }
        setRepeatingSource(cr, cell);
        cairo_surface_destroy(cell); // the source holds its own reference
    } else {
        setSourceColor(cr, brush->lbColor);
    }
    cairo_set_fill_rule(cr, rule);
    return true;
}

bool applyPen(Canvas* canvas, const wmfDC* dc) {
    const wmfPen* pen = dc->pen;
    if (pen == nullptr)
        return false;
    const uint16_t style = pen->lopnStyle & PS_STYLE_MASK;
    if (style == PS_NULL)
        return false;
    cairo_t* cr = canvas->cr;
    // The pen has one width but the axes may scale differently, so the mean of the scales is used:
    // width 4 with scales 0.5 and 0.25 gives 1.5 pixels. Anything thinner than a pixel, width 0
    // included, is drawn one pixel wide.
    const double scaled = pen->width * (canvas->scaleX + canvas->scaleY) / 2;
    const double width = scaled < 1.0 ? 1.0 : scaled;
    setSourceColor(cr, pen->lopnColor);
    cairo_set_line_width(cr, width);
    switch (pen->lopnStyle & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        break;
    case PS_ENDCAP_FLAT:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        break;
    default:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        break;
    }
    switch (pen->lopnStyle & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        break;
    case PS_JOIN_MITER:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        break;
    default:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        break;
    }
    // Comes last because a dashed style overrides the line cap set above.
    setDash(cr, style, width);
    return true;
}

} // namespace wmf_filter
