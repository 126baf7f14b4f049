// DOS EPS files made at test time by programs that nobody here wrote: epstool adding a TIFF or
// metafile preview to a small EPS picture, and ImageMagick's EPT writers turning a small
// raster picture into PostScript with a TIFF preview.
#pragma once

#include <ostream>

#include "tests/e2e/e2e_support.h"

namespace e2e {

enum class Picture {
    Plot,      // 61 x 43 points from the origin: colour bands, shapes, a line, text
    Offset,    // 73 x 48 points at (17, 23): an arc, a line, text
    Photo,     // 37 x 23 RGB pixels, every pixel a different colour
    GreyPhoto, // 29 x 17 grey pixels
};

struct MakerCase {
    const char* name;
    const char* program; // "epstool" or "convert-im6.q16"
    const char* command; // epstool's command, or ImageMagick's output coder
    const char* options; // more epstool options, separated by spaces
    Picture picture;
    int32_t previewFormat; // what fltInfo reports with the PostScript skipped
};

extern const MakerCase kMakerCases[];
extern const size_t kMakerCaseCount;

inline void PrintTo(const MakerCase& c, std::ostream* os) {
    *os << c.name;
}

// The EPS text of Plot or Offset.
std::string pictureText(Picture picture);

// A test that first has the case's program make "made.eps"; skipped when the program (or
// Ghostscript, which epstool runs) is not installed.
class MadeFileTest : public E2eTest, public testing::WithParamInterface<MakerCase> {
  protected:
    void SetUp() override;
    std::string made_;
};

} // namespace e2e
