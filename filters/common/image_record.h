// Filling the kernel's records the same way in every sibling: the file information, the
// bitmap set-up and the palette.
#pragma once

#include <cstdint>

#include "eps/kernel/kernel.h"

// Largest image a sibling agrees to deliver: bytes of the bitmap, rows padded to 4 bytes.
inline constexpr int64_t kMaxSiblingImageBytes = int64_t{1} << 30;

// Bytes of a bitmap of that size and depth, rows padded to 4 bytes; -1 for a size of 0 or less.
[[nodiscard]] int64_t paddedImageBytes(int64_t width, int64_t height, int32_t bitsPerPixel);

// RC_OK for an image a sibling can hold, RC_BAD_FORMAT for an empty one, RC_NO_MEMORY for one
// above kMaxSiblingImageBytes, noted with its size (host/failure_note.h).
[[nodiscard]] int32_t checkImageSize(int64_t width, int64_t height, int32_t bitsPerPixel);

// Writes format, width, height, bitsPerPixel, imageSize and the compression name (ASCII,
// cut to the record's length). The caller has checked the size.
void fillFileInfo(FileInfoRecord* info, int32_t format, int32_t width, int32_t height,
                  int32_t bitsPerPixel, const char* compression);

// Sets the bitmap up for width x height at bitsPerPixel unless it already holds storage, and
// marks the rows as top-down RGB. The kernel's result when it refuses; RC_BAD_FORMAT when the
// storage already there is of another size, which the rows would not fit.
[[nodiscard]] int32_t prepareBitmap(BitmapRecord* bitmap, int32_t width, int32_t height,
                                    int32_t bitsPerPixel);

// A palette of count grey levels from black to white, or from white to black when inverted.
void greyPalette(PaletteEntry* entries, int32_t count, bool inverted);
