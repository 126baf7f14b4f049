// DCTDecode over libjpeg: the decoded samples of a baseline or progressive JPEG stream, one
// scanline after another, components interleaved, as the PostScript filter delivers them.
#pragma once

#include "filters/raster/decode_filters.h"

// The stream's header is read on the first fill. Damaged data gives RC_BAD_FORMAT.
[[nodiscard]] StreamPointer makeDctFilter(StreamPointer source);
