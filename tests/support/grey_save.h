// The save record the kernel fills for an 8-bit grey save: its own grey conversion callbacks.
#pragma once

#include "eps/filter/filter_types.h"

namespace testsupport {

// fileName and bitmap as given, 8 bits a pixel, the kernel's grey conversion; nothing else set.
FilterSaveParams greySaveParams(const char16_t* fileName, BitmapRecord* bitmap);

} // namespace testsupport
