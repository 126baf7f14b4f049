// The writer's fixed text: the PostScript program before the data lines and the trailer.
#pragma once

#include "eps/filter/filter_types.h"

// Bytes of the buffer in which the writer formats each line.
inline constexpr int32_t kLineBufferBytes = 130;

inline constexpr char kFirstLine[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
inline constexpr char kTrailerLine[] = "%%Trailer\r\n";
inline constexpr char kShowpageLine[] = "showpage\r\n";

// Writes a zero-terminated line as it stands; true when the kernel took every byte.
[[nodiscard]] bool writeText(KernelHandle file, const char* text);

// Writes lines 2 to 19: the boxes, the definitions and the drawing procedure. The size in
// pixels comes from the working bitmap, the size in points from the caller. Lines with
// numbers are formatted in lineBuffer (kLineBufferBytes). None of these writes is checked.
void writeHeaderLines(KernelHandle file, char* lineBuffer, const BitmapRecord& work,
                      int32_t widthPoints, int32_t heightPoints);
