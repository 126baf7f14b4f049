// DOS EPS binary files taken apart and put together by the test: a 30-byte header (magic,
// offset and length of the PostScript, metafile and TIFF sections, checksum 0xFFFF for none)
// and the sections.
#pragma once

#include "tests/e2e/e2e_support.h"

namespace e2e {

struct DosEps {
    Bytes postScript;
    Bytes metafile; // empty when there is none
    Bytes tiff;     // empty when there is none
};

// False when file is not a DOS EPS file or a section reaches past its end.
bool splitDosEps(const Bytes& file, DosEps* parts);
// The header, then the PostScript, metafile and TIFF sections in that order.
Bytes joinDosEps(const DosEps& parts);

} // namespace e2e
