// DOS EPS binary files: the 30-byte header (magic C5 D0 D3 C6, then offset and length of the
// PostScript section, of a metafile preview and of a TIFF preview, little-endian, and a
// checksum field of FFFF for none), the PostScript section, and a TIFF preview after it.
#pragma once

#include "eps/filter/filter_types.h"

inline constexpr int32_t kDosEpsHeaderBytes = 30;

// Writes the PostScript section to fileName, as a plain EPS writer writes a file: RC_OK or
// the writer's failure.
using PostScriptSectionWriter = int32_t (*)(const char16_t* fileName, uintptr_t data);

// Creates fileName and has writePostScript write the PostScript section into it: while it
// runs, the kernel's open and close are exchanged so that its first kernelOpen, whatever the
// name, gives the new file positioned after the header, and closing that handle leaves it
// open. Then appends the TIFF preview (tiffLength bytes) and fills in the header.
// RC_BAD_PARAMETER for a missing argument or a preview beyond what the header can place;
// RC_CREATE_FAILED; the section writer's result unchanged; RC_WRITE_FAILED when a write, a
// seek or the final close failed or the file would pass 2 GiB.
[[nodiscard]] int32_t writeDosEps(const char16_t* fileName, PostScriptSectionWriter writePostScript,
                                  uintptr_t data, const uint8_t* tiff, int32_t tiffLength);
