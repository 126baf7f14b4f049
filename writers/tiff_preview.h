// The TIFF preview of a DOS EPS file, written by libtiff into memory: the picture made small
// (preview_scale.h), 8-bit grey or RGB, uncompressed or PackBits, its resolution that of the
// picture's physical size.
#pragma once

#include "eps/filter/filter_types.h"

// Pixels on the preview's long side unless told otherwise.
inline constexpr int32_t kDefaultPreviewSide = 256;
inline constexpr int32_t kMaxPreviewSide = 16384;

struct TiffPreviewSettings {
    int32_t longSide = kDefaultPreviewSide; // 1 to kMaxPreviewSide
    bool packBits = false;                  // else uncompressed
    int32_t dotsPerInch = 96;               // the picture's
};

// Takes the picture's rows through rows' conversion callbacks (bitsPerPixel 8 for a grey
// preview, 24 for RGB; rows asked in display order as the writers ask them) and encodes the
// preview. On RC_OK *bytes (from kernelAlloc; release with kernelFree) holds *length bytes of
// TIFF. RC_BAD_PARAMETER for settings or sizes out of range, RC_BPP_UNSUPPORTED, RC_NO_MEMORY,
// RC_WRITE_FAILED when libtiff failed, or a callback's result unchanged.
[[nodiscard]] int32_t makeTiffPreview(FilterSaveParams* rows, const TiffPreviewSettings& settings,
                                      uint8_t** bytes, int32_t* length);
