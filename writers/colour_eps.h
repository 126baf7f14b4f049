// The colour EPS writer: a picture of 8-bit RGB or CMYK samples in hexadecimal text, drawn with
// "false 3 colorimage" or "false 4 colorimage", laid out like the EPS module's grey writer so
// that the module's probe recognises the file and its decoder loads it back at 24 or 32 bits.
// It also writes 8-bit grey with "image" at a resolution of the caller's, which the module's
// own grey writer fixes at 0.75 point per pixel.
//
// Rows come one at a time through the conversion callbacks of a FilterSaveParams block, as
// they do for fltSave, so that any row source (a bitmap, a streaming reader) feeds either
// writer. Memory is one row buffer (the callbacks') and a line buffer, whatever the height.
#pragma once

#include "eps/filter/filter_types.h"

// What the writer takes when told 0: 0.75 point per pixel, the grey writer's fixed scale.
inline constexpr int32_t kDefaultDotsPerInch = 96;
inline constexpr int32_t kMaxDotsPerInch = 65535;

// Bytes of the whole file for a picture of that size and depth, or more, but never less.
[[nodiscard]] int64_t hexEpsBytesAtMost(int32_t width, int32_t height, int32_t bitsPerPixel);

// RC_OK when a picture of that size, depth (8, 24 or 32) and resolution (0 or 1 to
// kMaxDotsPerInch) can be written: at least one pixel each way, a bounding box that whole
// points can hold, and a file that stays below the kernel's 2 GiB. RC_BPP_UNSUPPORTED for another
// depth, RC_BAD_PARAMETER otherwise.
[[nodiscard]] int32_t checkColourEps(int32_t width, int32_t height, int32_t bitsPerPixel,
                                     int32_t dotsPerInch);

// Writes params->bitmap's picture (its width and height) to params->fileName. bitsPerPixel 24
// asks the callbacks for red, green, blue rows, 32 for cyan, magenta, yellow, black rows, 8 for
// grey rows.
// beginConvert is called once with that depth; convertRow is asked for each stored row in
// display order (a bottom-up bitmap from its last stored row), as fltSave asks; endConvert is
// called on every path once beginConvert was. checkColourEps runs before anything is called or
// created. Returns RC_OK; the check's result; a callback's result unchanged; RC_CREATE_FAILED;
// RC_WRITE_FAILED when a write or the final close failed (the file is then incomplete).
[[nodiscard]] int32_t writeColourEps(FilterSaveParams* params, int32_t dotsPerInch);
