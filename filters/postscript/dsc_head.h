// What fltInfo learns from the head of a PostScript program: whether the interpreter takes it
// as EPS, and the page size it will render. The rules follow the interpreter's own EPS
// handling, so that the reported size is the size of the rendered page:
// - EPS means "%!PS-Adobe-" at the start and "EPSF" within the first 23 bytes;
// - in an EPS file, a valid %%BoundingBox sets the page to the box, a later valid
//   %%HiResBoundingBox replaces it (an earlier one wins over %%BoundingBox); a box of fewer than
//   four tokens, "(atend)" included, is ignored; scanning ends at %%EndComments,
//   %%BeginProlog or %%BeginSetup;
// - a box of four tokens that are not all numbers, or whose width or height is not above 0,
//   makes the interpreter fail (a typecheck, or a configurationerror for the page size): such a
//   box is unusable, and the program is refused before it runs;
// - otherwise the page is A4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eps/kernel/kernel.h"

inline constexpr float kDefaultPageWidthPoints = 595.0f; // A4
inline constexpr float kDefaultPageHeightPoints = 842.0f;

inline constexpr size_t kBoxTextChars = 80;

struct PostScriptHead {
    bool encapsulated = false;
    bool hasBox = false;
    bool unusableBox = false;
    char boxText[kBoxTextChars] = {}; // the unusable box's line, cut
    float pageWidthPoints = kDefaultPageWidthPoints;
    float pageHeightPoints = kDefaultPageHeightPoints;
};

// Scans the first length bytes of the open handle from its start. RC_OK; RC_FAILURE when the
// text does not start with "%!PS"; RC_NO_MEMORY.
[[nodiscard]] int32_t scanPostScriptHead(KernelHandle handle, int64_t length, PostScriptHead* head);

// Pixels that the interpreter's device gives a page side of that many points at dpi: rounded
// to the nearest whole pixel, as the device does; 0 for a side below 0, INT64_MAX for one too
// large to count.
[[nodiscard]] int64_t pagePixels(float points, int32_t dpi);
