/*
 * Makes EPS files with previews by running other programs, so that tests can read files epsfilter
 * did not write. Each row of the table names a program, its arguments, a source picture and the
 * format expected of the result. MadeFileTest::SetUp takes one row, writes the picture as
 * PostScript for epstool or as a netpbm file for the other program, and runs it to produce made_
 * before the test body starts.
 */
#include "tests/e2e/makers.h"

#include <sstream>

#include "eps/filter/filter_types.h"

namespace e2e {

// In epstool rows the third field is an option and the fourth holds further ones; in the other
// rows the third is an output format prefix and the fourth is not read, so it stays empty. Plot
// and Offset belong with epstool, Photo and GreyPhoto with the other program, because SetUp picks
// the picture writer by program.
const MakerCase kMakerCases[] = {
    {"Tiff4", "epstool", "--add-tiff4-preview", "", Picture::Plot, FMT_EPS_TIFF_PREVIEW},
    {"Tiff4At150Dpi", "epstool", "--add-tiff4-preview", "--dpi 150", Picture::Offset,
     FMT_EPS_TIFF_PREVIEW},
    {"Tiff6Uncompressed", "epstool", "--add-tiff6u-preview", "", Picture::Plot,
     FMT_EPS_TIFF_PREVIEW},
    {"Tiff6UncompressedPalette", "epstool", "--add-tiff6u-preview", "--device bmpgray",
     Picture::Plot, FMT_EPS_TIFF_PREVIEW},
    {"Tiff6UncompressedMono", "epstool", "--add-tiff6u-preview", "--device bmpmono", Picture::Plot,
     FMT_EPS_TIFF_PREVIEW},
    {"Tiff6PackBits", "epstool", "--add-tiff6p-preview", "", Picture::Plot, FMT_EPS_TIFF_PREVIEW},
    {"Tiff6PackBitsOffsetBox", "epstool", "--add-tiff6p-preview", "", Picture::Offset,
     FMT_EPS_TIFF_PREVIEW},
    {"Metafile", "epstool", "--add-metafile-preview", "", Picture::Plot, FMT_EPS_WMF_PREVIEW},
    {"MetafileOffsetBox", "epstool", "--add-metafile-preview", "", Picture::Offset,
     FMT_EPS_WMF_PREVIEW},
    {"MetafileGrey", "epstool", "--add-metafile-preview", "--device bmpgray", Picture::Plot,
     FMT_EPS_WMF_PREVIEW},
    {"MetafileMono", "epstool", "--add-metafile-preview", "--device bmpmono", Picture::Plot,
     FMT_EPS_WMF_PREVIEW},
    {"MetafileAt150Dpi", "epstool", "--add-metafile-preview", "--dpi 150", Picture::Offset,
     FMT_EPS_WMF_PREVIEW},
    {"ImageMagickEpt2", "convert-im6.q16", "ept2", "", Picture::Photo, FMT_EPS_TIFF_PREVIEW},
    {"ImageMagickEpt3", "convert-im6.q16", "ept3", "", Picture::Photo, FMT_EPS_TIFF_PREVIEW},
    {"ImageMagickEpt2Grey", "convert-im6.q16", "ept2", "", Picture::GreyPhoto,
     FMT_EPS_TIFF_PREVIEW},
};
const size_t kMakerCaseCount = sizeof kMakerCases / sizeof kMakerCases[0];

namespace {

// Photo gives a 37 by 23 colour file; any other value gives a 29 by 17 grey one.
std::string netpbmPicture(Picture picture) {
    const bool colour = picture == Picture::Photo;
    const int width = colour ? 37 : 29;
    const int height = colour ? 23 : 17;
    std::string file = (colour ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (colour) {
                // Red rises from 0 at the left to 255 at the right and green likewise from top to
                // bottom, so a mirrored or flipped result differs from the source.
                file += static_cast<char>(x * 255 / (width - 1));
                file += static_cast<char>(y * 255 / (height - 1));
                file += static_cast<char>((x * 7 + y * 13) % 256);
            } else {
                file += static_cast<char>((x * 9 + y * 5) % 256);
            }
        }
    }
    return file;
}

} // namespace

// Any value but Plot gets the second text. The loop in the first paints 61 columns one point wide,
// x from 0 to 60, which fill its box exactly.
std::string pictureText(Picture picture) {
    if (picture == Picture::Plot)
        return "%!PS-Adobe-3.0 EPSF-3.0\n"
               "%%BoundingBox: 0 0 61 43\n"
               "%%EndComments\n"
               "0 1 60 { dup 60 div 0.2 0.9 3 index 60 div sub setrgbcolor 0 1 43 rectfill } for\n"
               "1 0 0 setrgbcolor 4 31 22 7 rectfill\n"
               "0 0 1 setrgbcolor 41 4 9 26 rectfill\n"
               "0.5 setgray 27 13 moveto 35 2 lineto 21 3 lineto closepath fill\n"
               "0 setgray 1.5 setlinewidth 2 2 moveto 59 41 lineto stroke\n"
               "/Helvetica findfont 11 scalefont setfont 5 16 moveto (Ep) show\n"
               "showpage\n"
               "%%EOF\n";
    // This box does not start at the origin: 17 23 90 71 is 73 by 48 points, the same rectangle as
    // the first fill, so ignoring the offset would shift the picture.
    return "%!PS-Adobe-3.0 EPSF-3.0\n"
           "%%BoundingBox: 17 23 90 71\n"
           "%%EndComments\n"
           "0.9 0.8 0.2 setrgbcolor 17 23 73 48 rectfill\n"
           "0.1 0.5 0.2 setrgbcolor 53 47 19 30 300 arc closepath fill\n"
           "0 setgray 2 setlinewidth 20 26 moveto 87 68 lineto stroke\n"
           "/Times-Roman findfont 14 scalefont setfont 22 55 moveto (Ab) show\n"
           "showpage\n"
           "%%EOF\n";
}

void MadeFileTest::SetUp() {
    // Comes first because path() needs the scratch directory that it creates.
    E2eTest::SetUp();
    const MakerCase& c = GetParam();
    if (!onPath(c.program) || !onPath("gs"))
        GTEST_SKIP() << c.program << " and gs make the test's files; not installed here "
                     << "(scripts/setup.sh installs them)";
    made_ = path("made.eps");
    std::vector<std::string> argv{c.program};
    if (std::string(c.program) == "epstool") {
        const std::string picture = path("picture.eps");
        writeFile(picture, pictureText(c.picture));
        argv.insert(argv.end(), {"--quiet", c.command});
        // Splits at white space: "--dpi 150" becomes two arguments and an empty string adds none.
        std::istringstream options(c.options);
        for (std::string option; options >> option;)
            argv.push_back(option);
        argv.insert(argv.end(), {picture, made_});
    } else {
        const std::string picture =
            path(c.picture == Picture::Photo ? "picture.ppm" : "picture.pgm");
        writeFile(picture, netpbmPicture(c.picture));
        // The prefix, as in "ept2:" before the path, selects the output format, which the .eps
        // suffix alone would not.
        argv.insert(argv.end(), {picture, std::string(c.command) + ":" + made_});
    }
    const ProgramRun made = tool(argv);
    // A fatal failure in SetUp keeps the test body from running, so no test reads a file that was
    // not made.
    ASSERT_EQ(made.exitCode, 0) << c.program << " failed: " << describe(made);
}

} // namespace e2e
