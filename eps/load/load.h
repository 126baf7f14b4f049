// Raster loading: fltLoad's dispatcher and the loaders it sends each format to.
#pragma once

#include "eps/filter/filter_types.h"

// fltLoad's work: format 16 to the hex decoder, 63 and 64 to a preview sibling, 300 to the
// PostScript sibling through a temporary file. RC_BAD_FORMAT for any other format code.
[[nodiscard]] int32_t loadEps(FilterLoadParams* params);

// Decodes a plain-text EPS image with hexadecimal samples, delivering every row to
// params->rowCallback.
[[nodiscard]] int32_t decodeHexImage(FilterLoadParams* params, FileInfoRecord* fileInfo);

// Opens the file, reads its DOS EPS header and has sibling 1 (TIFF) or 2 (WMF) load the
// preview through the section window. Returns the sibling's result unchanged.
[[nodiscard]] int32_t loadPreviewSection(FilterLoadParams* params, int32_t sibling);

// Copies the PostScript section into a temporary file and has sibling 0 load that file.
[[nodiscard]] int32_t loadPostScriptSection(FilterLoadParams* params);
