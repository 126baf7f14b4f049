// A transparent page arrives as the PNG that the interpreter's pngalpha device writes to the
// child's standard output, which is a memory file (the display device has no alpha channel,
// and the interpreter writes a device's output to the process's own standard output, not to
// its output callback). This decodes it into the page file as RGBA rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/postscript/page_transfer.h"

// The page file's size for a transparent page of width x height: the header, then 4 bytes a
// pixel.
[[nodiscard]] inline size_t transparentPageBytes(int32_t width, int32_t height) {
    return kPageImageOffset + size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Decodes the PNG at the start of the memory file outputFd into pageFd: the page header, then
// rows of 4 bytes a pixel, red, green, blue and straight alpha. RC_OK; RC_FAILURE for output that
// is not a PNG of width x height RGBA of 8 bits; RC_NO_MEMORY when a file cannot be mapped or the
// page file cannot grow.
[[nodiscard]] int32_t decodePngPage(int outputFd, int pageFd, int32_t width, int32_t height);
