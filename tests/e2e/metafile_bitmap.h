// The bitmap inside a metafile, read by the test on its own: the first StretchDIB, DIBStretchBlt
// or DIBBitBlt record's device-independent bitmap (uncompressed, 1, 4, 8, 24 or 32 bits), as
// RGB rows top first.
#pragma once

#include "tests/e2e/e2e_support.h"

namespace e2e {

// False with the reason when the metafile holds no such bitmap.
bool firstMetafileBitmap(const Bytes& metafile, Image* image, std::string* error);

} // namespace e2e
