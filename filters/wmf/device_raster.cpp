/*
 * Carries out the records that work on pixels: bitmap and pattern transfers, single pixels, flood
 * fills and regions. Without a canvas they draw nothing. Transfers read the canvas memory
 * directly, compute into a separate block and paint that back through cairo; flood fills mark
 * pixels in a mask and paint the brush through it. Cairo must be flushed before such direct reads,
 * as it may still hold drawing back. The clip that regionClip sets stays in the cairo context and
 * bounds what later records paint.
 */
#include "filters/wmf/device_raster.h"

#include <libwmf/defs.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "filters/wmf/device_bitmap.h"
#include "filters/wmf/device_paint.h"
#include "filters/wmf/raster_ops.h"
#include "filters/wmf/time_bound.h"

namespace wmf_filter {
namespace {

constexpr uint32_t kRopPatternCopy = 0x00F00021;

// Canvas pixels, half-open, already cut to the canvas; empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Rounds an edge to a pixel boundary and cuts it to 0..limit. An edge at 2.4 gives 2 and one at
// 2.5 gives 3, for left and right edges alike, so two rectangles that share an edge neither
// overlap nor leave a gap. The range tests come before the cast because converting a double that
// does not fit an int32_t is undefined.
int32_t snap(double value, int32_t limit) {
    if (!(value > 0))
        return 0; // also NaN
    if (value >= limit)
        return limit;
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// The pixels whose centres lie inside the rectangle of pixel coordinates.
PixelRect pixelRect(const Canvas* canvas, double left, double top, double right, double bottom) {
    // The corners may come in either order; unswapped, a mirrored rectangle would count as empty.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    return {snap(left, canvas->width), snap(top, canvas->height), snap(right, canvas->width),
            snap(bottom, canvas->height)};
}

// Raster operations see the brush as a single colour, even a hatched or patterned one; no brush
// counts as black.
uint32_t brushColor(const wmfDC* dc) {
    return dc->brush != nullptr ? packRgb(dc->brush->lbColor) : 0;
}

// Replaces the pixels of rect with compute(x, y, current pixel) through cairo, so that the
// clip applies. A surface that cannot be had sets the library's out-of-memory error.
template <typename Compute>
void transferPixels(wmfAPI* api, Canvas* canvas, PixelRect rect, Compute compute) {
    if (rect.empty())
        return;
    const int32_t width = rect.x1 - rect.x0;
    const int32_t height = rect.y1 - rect.y0;
    cairo_surface_t* block = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(block) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(block);
        api->err = wmf_E_InsMem;
        return;
    }
    cairo_surface_flush(canvas->surface);
    cairo_surface_flush(block);
    unsigned char* data = cairo_image_surface_get_data(block);
    const int stride = cairo_image_surface_get_stride(block);
    // The canvas is only read in this loop. Results collect in the block, since writing them
    // straight into the canvas would bypass the clip.
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off
            // before compute sees the value.
            const uint32_t current = *canvasPixel(canvas, rect.x0 + x, rect.y0 + y) & 0xFFFFFF;
            row[x] = compute(rect.x0 + x, rect.y0 + y, current);
        }
    }
    cairo_surface_mark_dirty(block);
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    // Block pixel (0, 0) lands on (x0, y0), so pixels map one to one and the nearest filter passes
    // their values on unblended.
    cairo_set_source_surface(cr, block, rect.x0, rect.y0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, rect.x0, rect.y0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(block);
}

// Truncates to an index in 0..count - 1, so count must be at least 1; drawBitmap turns away empty
// crops before it gets here. A quotient that rounding pushes past the end takes the last source
// pixel.
int32_t clampIndex(double value, int32_t count) {
    if (!(value > 0))
        return 0;
    if (value >= count)
        return count - 1;
    return static_cast<int32_t>(value);
}

// Grows the flood's stack of seeds; false (with the library's error set) when it cannot.
bool pushSeed(wmfAPI* api, int32_t** stack, size_t* size, size_t* capacity, int32_t x, int32_t y) {
    // A seed takes two entries, and size and capacity count entries, not seeds: the first block of
    // 256 holds 128 seeds, and each growth doubles it.
    if (*size + 2 > *capacity) {
        const size_t grown = *capacity == 0 ? 256 : *capacity * 2;
        void* more = wmf_realloc(api, *stack, grown * sizeof(int32_t));
        // The caller's stack pointer is left as it was, so flood still frees the old block.
        if (more == nullptr)
            return false;
        *stack = static_cast<int32_t*>(more);
        *capacity = grown;
    }
    (*stack)[(*size)++] = x;
    (*stack)[(*size)++] = y;
    return true;
}

// The flood fills' marks over the whole canvas, all clear, and their stride; null (with the
// library's out-of-memory error set) when they cannot be had.
unsigned char* floodMarks(wmfAPI* api, Canvas* canvas, int* stride) {
    // Cairo clears a new image surface, and flood clears its marks after use, so the marks are all
    // zero here either way. A surface that failed is not stored, and the next fill tries again.
    if (canvas->floodMarks == nullptr) {
        cairo_surface_t* marks =
            cairo_image_surface_create(CAIRO_FORMAT_A8, canvas->width, canvas->height);
        if (cairo_surface_status(marks) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(marks);
            api->err = wmf_E_InsMem;
            return nullptr;
        }
        canvas->floodMarks = marks;
    }
    cairo_surface_flush(canvas->floodMarks);
    *stride = cairo_image_surface_get_stride(canvas->floodMarks);
    return cairo_image_surface_get_data(canvas->floodMarks);
}

// Paints the brush through the marks within the box, which starts at a multiple of 4 bytes
// of its row as cairo wants of its pixels' address.
void paintMarks(wmfAPI* api, Canvas* canvas, const wmfDC* dc, unsigned char* marks, int stride,
                PixelRect box) {
    // The mask is a view into the marks, not a copy, and keeps their stride. With a stride of 64,
    // a box starting at (4, 2) begins at byte 2 * 64 + 4 = 132. The marks must stay unchanged
    // until the mask has been painted.
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        marks + static_cast<size_t>(box.y0) * stride + box.x0, CAIRO_FORMAT_A8, box.x1 - box.x0,
        box.y1 - box.y0, stride);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        api->err = wmf_E_InsMem;
    } else {
        cairo_t* cr = canvas->cr;
        cairo_save(cr);
        if (applyBrush(api, canvas, dc))
            cairo_mask_surface(cr, mask, box.x0, box.y0);
        cairo_restore(cr);
    }
    // Needed on both paths: cairo hands back a surface object even on failure, and destroying it
    // is allowed.
    cairo_surface_destroy(mask);
}

// Fills, with the brush, the area connected to the seed whose pixels are the colour (surface
// mode) or are not the colour (border mode). The area is found on the canvas as it stands and
// painted through the marks, so that a fill costs what its area holds, not the whole canvas.
// The time bound is checked as the area grows.
void flood(wmfAPI* api, wmfFlood_t* flood, bool surfaceMode) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    // The seed is the pixel that contains the point, so 3.7 becomes 3. The negated test below also
    // turns away NaN and keeps the later casts in range.
    const double sx = std::floor(pixelX(canvas, flood->pt.x));
    const double sy = std::floor(pixelY(canvas, flood->pt.y));
    if (!(sx >= 0 && sy >= 0 && sx < canvas->width && sy < canvas->height))
        return;
    const uint32_t color = packRgb(flood->color);
    cairo_surface_flush(canvas->surface);
    // In surface mode a pixel qualifies when its colour equals the given one, in border mode when
    // it differs.
    const auto fillable = [&](int32_t x, int32_t y) {
        return ((*canvasPixel(canvas, x, y) & 0xFFFFFF) == color) == surfaceMode;
    };
    int markStride = 0;
    unsigned char* marks = floodMarks(api, canvas, &markStride);
    if (marks == nullptr)
        return;
    // Marked pixels no longer count as open, so no pixel is filled twice and the search comes to
    // an end.
    const auto marked = [&](int32_t x, int32_t y) { return marks[y * markStride + x] != 0; };
    const auto open = [&](int32_t x, int32_t y) { return !marked(x, y) && fillable(x, y); };

    // Starts inside out, so that the first span sets all four sides through min and max, and the
    // box stays empty if nothing is marked.
    PixelRect box{canvas->width, canvas->height, 0, 0}; // what has been marked
    int32_t* stack = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool ok =
        pushSeed(api, &stack, &size, &capacity, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
    for (uint32_t spans = 0; ok && size > 0; ++spans) {
        // The clock is looked at once in 1024 seeds, skipped ones included, to keep its cost low.
        // Running out of time abandons the fill unpainted.
        if (spans % 1024 == 1023 && pastDeadline(api, canvas)) {
            ok = false;
            break;
        }
        // Popped in the reverse order of pushSeed, which stores x and then y.
        const int32_t y = stack[--size];
        const int32_t x = stack[--size];
        // Another span may have covered this seed since it was pushed.
        if (!open(x, y))
            continue;
        int32_t left = x;
        int32_t right = x;
        while (left > 0 && open(left - 1, y))
            --left;
        while (right + 1 < canvas->width && open(right + 1, y))
            ++right;
        for (int32_t i = left; i <= right; ++i)
            marks[y * markStride + i] = 0xFF;
        // The right and bottom sides are exclusive, hence the + 1: a single pixel at (5, 7) gives
        // the box 5, 7, 6, 8.
        box = {std::min(box.x0, left), std::min(box.y0, y), std::max(box.x1, right + 1),
               std::max(box.y1, y + 1)};
        // Visits just the rows above and below the span.
        for (int32_t ny = y - 1; ok && ny <= y + 1; ny += 2) {
            if (ny < 0 || ny >= canvas->height)
                continue;
            bool inRun = false;
            for (int32_t i = left; ok && i <= right; ++i) {
                const bool here = open(i, ny);
                // One seed for each run of open pixels is enough, since the seed grows both ways
                // when popped. If the span covers 2 to 9 and the next row is open at 3, 4, 5 and
                // 8, seeds go in at 3 and 8.
                if (here && !inRun)
                    ok = pushSeed(api, &stack, &size, &capacity, i, ny);
                inRun = here;
            }
        }
    }
    if (stack != nullptr)
        wmf_free(api, stack);
    if (box.empty())
        return;
    // Rounds down to the multiple of 4 that paintMarks needs: 13 becomes 12. The pixels this adds
    // are unmarked and so paint nothing.
    box.x0 &= ~3;
    if (ok)
        paintMarks(api, canvas, flood->dc, marks, markStride, box);
    // Runs after an abandoned fill too, because the next fill expects clear marks. Clearing the
    // box is enough, as no mark lies outside it.
    for (int32_t y = box.y0; y < box.y1; ++y)
        std::memset(marks + static_cast<size_t>(y) * markStride + box.x0, 0,
                    static_cast<size_t>(box.x1 - box.x0));
    cairo_surface_mark_dirty(canvas->floodMarks);
}

// Only adds to the path; the caller picks the fill rule and then fills or clips.
void addRectangles(cairo_t* cr, const Canvas* canvas, const wmfPolyRectangle_t* rectangles) {
    for (unsigned int i = 0; i < rectangles->count; ++i) {
        const auto [x0, y0, x1, y1] = pixelBox(canvas, rectangles->TL[i], rectangles->BR[i]);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
}

} // namespace

void drawBitmap(wmfAPI* api, wmfBMP_Draw_t* draw) {
    Canvas* canvas = canvasOf(api);
    const auto* bitmap = static_cast<const DeviceBitmap*>(draw->bmp.data);
    if (canvas == nullptr || bitmap == nullptr)
        return;
    const double pixelWidth = pixelsAcross(canvas, draw->pixel_width);
    const double pixelHeight = pixelsDown(canvas, draw->pixel_height);
    if (!(pixelWidth > 0) || !(pixelHeight > 0))
        return;
    const int32_t cropX = draw->crop.x;
    const int32_t cropW = draw->crop.w;
    const int32_t cropH = draw->crop.h;
    // A crop that reaches past the bitmap's right or bottom edge draws nothing; it is not cut down
    // to fit.
    if (cropW <= 0 || cropH <= 0 || cropX + cropW > bitmap->width ||
        draw->crop.y + cropH > bitmap->height)
        return;
    // The source rectangle's y counts from the bitmap's origin: the bottom row of a bitmap
    // stored bottom-up, the top row of one stored top-down.
    const int32_t cropTop = bitmap->topDown ? draw->crop.y : bitmap->height - draw->crop.y - cropH;
    const double left = pixelX(canvas, draw->pt.x);
    const double top = pixelY(canvas, draw->pt.y);
    const PixelRect rect =
        pixelRect(canvas, left, top, left + cropW * pixelWidth, top + cropH * pixelHeight);
    const uint32_t rop = draw->type;
    const uint32_t pattern = brushColor(draw->dc);
    const uint8_t* rgb = bitmapRgb(bitmap);
    transferPixels(api, canvas, rect, [&](int32_t x, int32_t y, uint32_t current) {
        // Samples at the pixel's centre: with left 10 and two pixels to a source column, x = 13
        // gives 3.5 / 2 = 1.75, column 1. left is the edge before cutting to the canvas, so at
        // scale 1 a bitmap starting at -4 shows its column 4 at x = 0.
        const int32_t u = cropX + clampIndex((x + 0.5 - left) / pixelWidth, cropW);
        // cropTop is the crop's first row counted from the top. For a bottom-up bitmap of 10 rows
        // with crop.y 2 and cropH 3 it is 5, so v runs from 5 to 7.
        const int32_t v = cropTop + clampIndex((y + 0.5 - top) / pixelHeight, cropH);
        const uint8_t* p = rgb + (static_cast<size_t>(v) * bitmap->width + u) * 3;
        const uint32_t source = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return rop == kRopSourceCopy ? source : ternaryRopPixel(rop, pattern, source, current);
    });
}

void drawRop(wmfAPI* api, wmfROP_Draw_t* draw) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    const auto [x0, y0, x1, y1] = pixelBox(canvas, draw->TL, draw->BR);
    if (draw->ROP == kRopPatternCopy) {
        // The brush itself, so that hatches and patterns show.
        cairo_t* cr = canvas->cr;
        cairo_save(cr);
        if (applyBrush(api, canvas, draw->dc)) {
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        return;
    }
    // Other operations may depend on what the canvas holds, so they go pixel by pixel. There is no
    // bitmap in this record, and the source operand is 0.
    const uint32_t rop = draw->ROP;
    const uint32_t pattern = brushColor(draw->dc);
    transferPixels(api, canvas, pixelRect(canvas, x0, y0, x1, y1),
                   [&](int32_t, int32_t, uint32_t current) {
                       return ternaryRopPixel(rop, pattern, 0, current);
                   });
}

void drawPixel(wmfAPI* api, wmfDrawPixel_t* pixel) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    const double x = pixelX(canvas, pixel->pt.x);
    const double y = pixelY(canvas, pixel->pt.y);
    const double across = pixelsAcross(canvas, pixel->pixel_width);
    const double down = pixelsDown(canvas, pixel->pixel_height);
    // A pixel scaled below one canvas pixel is still drawn a full pixel wide and high, so it does
    // not fade away.
    const double w = across > 1 ? across : 1;
    const double h = down > 1 ? down : 1;
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    setSourceColor(cr, pixel->color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Border mode whatever fill->type says: the fill spreads until it meets the given colour.
void floodInterior(wmfAPI* api, wmfFlood_t* fill) {
    flood(api, fill, false);
}

// The type decides here: FLOODFILLSURFACE spreads over the given colour, any other type spreads up
// to it.
void floodExterior(wmfAPI* api, wmfFlood_t* fill) {
    flood(api, fill, fill->type == FLOODFILLSURFACE);
}

void regionPaint(wmfAPI* api, wmfPolyRectangle_t* rectangles) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr || rectangles->TL == nullptr || rectangles->BR == nullptr)
        return;
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    if (applyBrush(api, canvas, rectangles->dc)) {
        // Set after applyBrush, which sets the rule from the device context. Under even-odd,
        // places where two rectangles overlap would stay unpainted.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        addRectangles(cr, canvas, rectangles);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void regionFrame(wmfAPI* api, wmfPolyRectangle_t* rectangles) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr || rectangles->TL == nullptr || rectangles->BR == nullptr)
        return;
    const double w = pixelsAcross(canvas, rectangles->width);
    const double h = pixelsDown(canvas, rectangles->height);
    cairo_t* cr = canvas->cr;
    cairo_save(cr);
    if (applyBrush(api, canvas, rectangles->dc)) {
        // Each rectangle's border band: the rectangle less its inside, w and h thick.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        // A 20 x 10 rectangle with w 2 and h 1 gets an inner one of 16 x 8, which even-odd leaves
        // open. One too thin for an inside, such as 4 x 10 with w 2, is filled whole. Filling one
        // rectangle at a time keeps overlapping ones from cancelling each other.
        for (unsigned int i = 0; i < rectangles->count; ++i) {
            const auto [x0, y0, x1, y1] = pixelBox(canvas, rectangles->TL[i], rectangles->BR[i]);
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            if (x1 - x0 > 2 * w && y1 - y0 > 2 * h)
                cairo_rectangle(cr, x0 + w, y0 + h, x1 - x0 - 2 * w, y1 - y0 - 2 * h);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

void regionClip(wmfAPI* api, wmfPolyRectangle_t* rectangles) {
    Canvas* canvas = canvasOf(api);
    if (canvas == nullptr)
        return;
    cairo_t* cr = canvas->cr;
    // cairo_clip can only narrow the clip in force, so the old one has to go first. No save and
    // restore here, as the new clip must outlast this call.
    cairo_reset_clip(cr);
    if (rectangles->count == 0 || rectangles->TL == nullptr || rectangles->BR == nullptr)
        return; // no clip region: the whole canvas
    cairo_new_path(cr);
    addRectangles(cr, canvas, rectangles);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

} // namespace wmf_filter
