// The page that the interpreter draws for a program: its size in pixels and the resolution of
// each axis. fltInfo reports it and fltLoad has the interpreter draw exactly it, so that both
// always agree.
#pragma once

#include <cstdint>

#include "filters/postscript/dsc_head.h"
#include "host/load_options.h"

struct PageGeometry {
    int32_t width = 0; // pixels
    int32_t height = 0;
    double xResolution = 0.0; // dots per inch
    double yResolution = 0.0;
    // What the interpreter's device runs at: the page's resolution, or for an axis below
    // kLowestDeviceDpi, kScaledPageDpi with the page scaled down to its pixels.
    double deviceXResolution = 0.0;
    double deviceYResolution = 0.0;
    int32_t bitsPerPixel = 24; // 32 with a transparent background (RGBA)
};

// The interpreter's default halftone screen is refused below 1.6 dpi (its frequency, 1/16 of
// the resolution, must be at least 0.1 lines an inch), and start-up fails; 2 leaves a margin.
inline constexpr double kLowestDeviceDpi = 2.0;
// A page below that is drawn by a device at 72 dpi with the page scaled to its size, as the
// interpreter draws a page fitted to a fixed device size: its glyphs come out as there, where
// at another device resolution anti-aliased text differs slightly.
inline constexpr double kScaledPageDpi = 72.0;

// The head's page at the settings' resolution, or fitted to their target width and height: a
// single target keeps the aspect ratio (one resolution for both axes), both stretch it. RC_OK;
// otherwise the reason is noted in the kernel's failure note: RC_BAD_FORMAT for an unusable
// bounding box or a page of no pixels, RC_NO_MEMORY for a page above maxPageBytes.
[[nodiscard]] int32_t planPage(const PostScriptHead& head, const LoadSettings& settings,
                               int64_t maxPageBytes, PageGeometry* page);
