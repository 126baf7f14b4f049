// How an image call becomes the bitmap the filter delivers: the depth and palette that hold
// its samples exactly, and the turn or mirror that puts its top row first as the page shows
// it. Calls the filter cannot deliver exactly are refused here, before any data is read.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"
#include "filters/raster/ps_machine.h"

enum class SampleConversion {
    Copy,    // the rows as they are: 1, 4, 8-bit grey or index, 8-bit RGB or CMYK
    Unpack2, // 2-bit grey or index widened to one byte a pixel
    Expand,  // colour components of 1, 2 or 4 bits scaled to 8
};

struct ImagePlan {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t components = 1;
    int32_t bitsPerComponent = 8;
    int64_t sourceRowBytes = 0; // packed, components interleaved
    SampleConversion conversion = SampleConversion::Copy;
    bool invert[4] = {};
    // The delivered bitmap.
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 8;
    int32_t paletteCount = 0;
    PaletteEntry palette[256] = {};
    int32_t sampleLayout = BITMAP_LAYOUT_PALETTE; // grey comes with its palette too
    // Page position of a delivered pixel (x, y), y from the top: from source pixel (u, v) with
    // u = x, v = y, then swapped when transposed, then mirrored.
    bool transposed = false;
    bool mirrorU = false;
    bool mirrorV = false;
    // The image's place on the page, in points.
    double left = 0, right = 0, bottom = 0, top = 0;
    [[nodiscard]] bool reorders() const { return transposed || mirrorU || mirrorV; }
    [[nodiscard]] bool invertsAny() const {
        return invert[0] || invert[1] || invert[2] || invert[3];
    }
};

// Fills the plan; refuses (RC_FAILURE) what it cannot deliver exactly.
void planImage(const ImageCall& call, ImagePlan* plan);

// The image covers the bounding box: it is the picture.
[[nodiscard]] bool fillsBox(const ImagePlan& plan, const BoundingBox& box);
// A stack of strips that together are the picture, as some writers emit one image in bands:
// each strip as wide as the box, rows top first; the first at the top of the box, each next one
// of the same samples and row height just below the one before, the last at the bottom.
[[nodiscard]] bool startsStack(const ImagePlan& plan, const BoundingBox& box);
[[nodiscard]] bool continuesStack(const ImagePlan& above, const ImagePlan& next);
[[nodiscard]] bool endsStack(const ImagePlan& last, const BoundingBox& box);
