// What load's outputs record beside the pixels and how they hold grey pictures: the resolution
// of a rendered page (PNG pHYs, TIFF X/YResolution), none for a picture decoded at its own size;
// a palette of greys written as grey; PGM of a rendered page whose every pixel is grey.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdlib>
#include <memory>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Checks resolution records and grey handling by running the tool on small files and reading its
// outputs back. The fixture writes the input files into a scratch directory, each test runs load
// on some of them, and the results come back through readPng, readPnm or the TIFF reader below.
// GoogleTest builds a new fixture object for each test, so no test sees another's outputs. Exit
// status is asserted before an output is read, so a failed run is reported as such and not as a
// wrong pixel or tag.
struct TiffResolution {
    bool present = false;
    float x = 0;
    float y = 0;
    uint16_t unit = 0;
    uint16_t photometric = 0;
};

// Both resolution tags must be there for present to be true. A file that does not open returns the
// struct's initial values, with present false as for a TIFF without the tags, so callers check the
// tool's status first.
TiffResolution readTiffResolution(const std::string& path) {
    TiffResolution resolution;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return resolution;
    resolution.present = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution.x) == 1 &&
                         TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution.y) == 1;
    // A TIFF without a unit tag yields the format's default, inch, instead of the 0 the struct
    // starts with.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &resolution.unit);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &resolution.photometric);
    TIFFClose(tiff);
    return resolution;
}

// Inputs of two kinds: colour.eps, bw.eps and dos.eps draw rectangles and hold no image, so they
// have to be rendered, while native.eps is saved by the tool from a 37 x 5 grey picture and is
// decoded at that size.
class OutputFactsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 100 x 50 points: in colour, and in black and greys only.
        writeBytes(path("colour.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
                                       "%%EndComments\n0 0 1 setrgbcolor 10 10 40 20 rectfill\n"
                                       "0 setgray 60 10 20 20 rectfill showpage\n");
        writeBytes(path("bw.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
                                   "%%EndComments\n0 setgray 10 10 40 20 rectfill\n"
                                   "0.5 setgray 60 10 20 20 rectfill showpage\n");
        // Wraps the bytes of colour.eps, so that file must be written first. The preview is empty,
        // which leaves the PostScript section as the only source of a picture.
        writeBytes(path("dos.eps"),
                   dosEps(readBytes(path("colour.eps")), std::string(), /*previewIsTiff=*/true));
        writePnm(path("grey.pgm"), greyPicture(37, 5));
        ASSERT_EQ(runTool({"save", path("grey.pgm"), path("native.eps")}).status, 0);
    }
    std::string path(const std::string& name) const { return dir.path(name); }

    ScratchDir dir;
};

TEST_F(OutputFactsTest, RenderedPagesRecordTheirResolutionNativeDecodesNone) {
    struct {
        std::vector<std::string> options;
        const char* input;
        double xDpi; // 0: nothing recorded
        double yDpi;
    } cases[] = {
        {{}, "colour.eps", 96, 96},
        {{"-r", "300"}, "colour.eps", 300, 300},
        {{"-r", "300"}, "dos.eps", 300, 300},
        // Fitted to a target size: the filter chose the resolution, the tool records none.
        {{"--width", "333"}, "colour.eps", 0, 0},
        {{}, "native.eps", 0, 0},
    };
    // Every case is loaded once as PNG and once as TIFF, because the two store resolution in
    // different units.
    for (const auto& c : cases) {
        for (const char* type : {"png", "tif"}) {
            const std::string out = path(std::string("out.") + type);
            std::vector<std::string> args = {"load"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(path(c.input));
            args.push_back(out);
            SCOPED_TRACE(std::string(c.input) + " " + type + " " + std::to_string(c.xDpi));
            const ToolRun run = runTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            if (std::string(type) == "png") {
                const PngPhys phys = readPng(out).phys;
                // An expected 0 means the chunk must be absent, not present with zeros; the value
                // checks below are then skipped.
                ASSERT_EQ(phys.present, c.xDpi != 0);
                if (!phys.present)
                    continue;
                EXPECT_EQ(phys.unit, PNG_RESOLUTION_METER);
                // pHYs holds whole pixels per metre, rounded to nearest: 96 dpi is 3779.53, stored
                // as 3780, and 300 dpi is 11811.02, stored as 11811.
                EXPECT_EQ(phys.x, uint32_t(c.xDpi / 0.0254 + 0.5));
                EXPECT_EQ(phys.y, uint32_t(c.yDpi / 0.0254 + 0.5));
            } else {
                const TiffResolution resolution = readTiffResolution(out);
                ASSERT_EQ(resolution.present, c.xDpi != 0);
                if (!resolution.present)
                    continue;
                EXPECT_EQ(resolution.unit, RESUNIT_INCH);
                // TIFF keeps dots per inch directly, as a rational read into a float, hence a
                // tolerance instead of equality.
                EXPECT_NEAR(resolution.x, c.xDpi, 1e-3);
                EXPECT_NEAR(resolution.y, c.yDpi, 1e-3);
            }
        }
    }
}

TEST_F(OutputFactsTest, PngResolutionIsTheOneGhostscriptRecords) {
    const std::string gsOut = path("gs.png");
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r300 -sDEVICE=png16m "
                                "-sOutputFile=" +
                                gsOut + " " + path("colour.eps") + " >/dev/null 2>&1";
    // Ghostscript must be on the PATH: without it the shell returns non-zero and the test fails,
    // it is not skipped.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(runTool({"load", "-r", "300", path("colour.eps"), path("out.png")}).status, 0);
    const PngPhys gs = readPng(gsOut).phys;
    const PngPhys ours = readPng(path("out.png")).phys;
    ASSERT_TRUE(gs.present);
    EXPECT_EQ(ours.x, gs.x);
    EXPECT_EQ(ours.y, gs.y);
    EXPECT_EQ(ours.unit, gs.unit);
}

TEST_F(OutputFactsTest, GreyPaletteIsWrittenAsGrey) {
    const Picture grey = greyPicture(37, 5);
    ASSERT_EQ(runTool({"load", path("native.eps"), path("out.png")}).status, 0);
    const DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.rows.size(), 5u);
    for (int32_t y = 0; y < grey.height; ++y)
        EXPECT_EQ(png.rows[y], std::vector<uint8_t>(grey.row(y), grey.row(y) + grey.width)) << y;

    ASSERT_EQ(runTool({"load", path("native.eps"), path("out.tif")}).status, 0);
    // MINISBLACK is 1, while the reader's initial photometric is 0, so an unread tag cannot pass
    // here.
    EXPECT_EQ(readTiffResolution(path("out.tif")).photometric, PHOTOMETRIC_MINISBLACK);
    // A palette with colour stays a palette.
    const std::vector<PaletteEntry> palette = {{0, 0, 255, 0}, {255, 0, 0, 0}};
    // The row uses both palette entries, neither of them a grey.
    Picture indices{3, 1, 1, {0, 1, 0}};
    writePalettePng(path("two.png"), indices, palette);
    ASSERT_EQ(runTool({"save", path("two.png"), path("two.eps")}).status, 0);
    ASSERT_EQ(runTool({"load", path("two.eps"), path("two-out.png")}).status, 0);
    EXPECT_NE(readPng(path("two-out.png")).colorType, PNG_COLOR_TYPE_GRAY);
}

TEST_F(OutputFactsTest, PgmOfARenderedPageTakesItsGreysAndRefusesColour) {
    ASSERT_EQ(runTool({"load", path("bw.eps"), path("bw.ppm")}).status, 0);
    const ToolRun run = runTool({"load", path("bw.eps"), path("bw.pgm")});
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedPnm ppm = readPnm(path("bw.ppm"));
    const DecodedPnm pgm = readPnm(path("bw.pgm"));
    EXPECT_EQ(pgm.magic, "P5");
    // One sample per pixel against three, so sample i of the PGM lines up with sample 3 * i of the
    // PPM, the first of that pixel's triple.
    ASSERT_EQ(pgm.samples.size() * 3, ppm.samples.size());
    bool sawGrey = false;
    for (size_t i = 0; i < pgm.samples.size(); ++i) {
        ASSERT_EQ(pgm.samples[i], ppm.samples[3 * i]) << i;
        // Samples are chars, which may be signed, so white is compared as '\xff'; the integer 255
        // would never match a signed char. Finding a value between black and white shows the page
        // was not reduced to two levels.
        sawGrey = sawGrey || (pgm.samples[i] != 0 && pgm.samples[i] != '\xff');
    }
    EXPECT_TRUE(sawGrey) << "the page's 0.5 grey";

    // The blue rectangle in colour.eps has no grey equivalent to copy, so the load must fail, name
    // the input and leave no output behind.
    const ToolRun refused = runTool({"load", path("colour.eps"), path("colour.pgm")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(path("colour.eps") + " has colour"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(testsupport::fileExists(path("colour.pgm")));
}

} // namespace
} // namespace clitest
