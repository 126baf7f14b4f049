// The previews and pages as other programs see them: a TIFF file decoded by libtiff's RGBA
// reader and by netpbm's tifftopnm, a PostScript file rendered by the gs command with the
// device settings of the PostScript filter.
#pragma once

#include "tests/e2e/e2e_support.h"

namespace e2e {

// Empty when libtiff cannot read the file.
Image decodeTiffWithLibtiff(const std::string& path);

// The gs command line that renders an EPS file as the PostScript filter does: safe mode, 96 dpi
// and anti-aliased (text and graphics alpha bits 4) unless told otherwise, cropped to the
// bounding box, 8-bit RGB, A4 for files without a bounding box.
std::vector<std::string> gsCommand(const std::string& eps, const std::string& ppm, int dpi = 96,
                                   int alphaBits = 4);

} // namespace e2e
