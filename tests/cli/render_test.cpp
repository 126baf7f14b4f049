// The tool's rendering options and failure lines: ranges refused with the allowed values
// (exit 2), each rendering failure in one line that says what happened and what to change
// (exit 1, nothing written), the size and depth info reports equal to what load writes, and a
// transparent background where the filter can give one, a note where it cannot.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Runs the tool's load and info on small PostScript programs in a scratch directory and checks the
// exit status, standard error and the PNG that came out. Set-up leaves a drawing, a grey PGM and a
// hex EPS saved from that PGM, and remembers the directory listing. Tests that expect a refusal
// compare the listing again after the run, so an output or temporary file left behind fails them.
// A test that adds inputs of its own must take the listing anew before it compares.
class RenderOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A disc of radius 30 sits at the centre (80, 45) of a 160 x 90 point page, so the corners
        // stay undrawn. The sizes expected further down follow from this box: 160 points at 96 dpi
        // are 160 * 96 / 72 = 213.3, hence the default 213 x 120.
        writeBytes(path("drawing.eps"),
                   "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 160 90\n%%EndComments\n"
                   "0.8 0.1 0.1 setrgbcolor 80 45 30 0 360 arc fill showpage\n");
        writeBytes(path("grey.pgm"), "P5\n4 2\n255\n" + std::string(8, '\x80'));
        // The tool's own save makes hex.eps, so grey.pgm has to exist first. A failure here is
        // fatal, and the test body is then not run.
        ASSERT_EQ(runTool({"save", path("grey.pgm"), path("hex.eps")}).status, 0);
        inputs = dir.entries();
    }
    std::string path(const std::string& name) const { return dir.path(name); }

    ScratchDir dir;
    // What the directory held before the run under test; SetUp fills it last so that all three
    // files are in it.
    std::vector<std::string> inputs;
};

TEST_F(RenderOptionsTest, OutOfRangeValuesAreRefusedWithTheAllowedRange) {
    // -r and --dpi are one option: the message names --dpi whichever form was typed, also with the
    // value attached as in -r0. The refused value is repeated as typed, so 1.5 and 12px must not
    // be cut to the number they begin with.
    struct {
        std::vector<std::string> options;
        const char* line;
    } cases[] = {
        {{"--dpi", "0"}, "--dpi: 0 is not a whole number from 1 to 9600"},
        {{"-r", "9601"}, "--dpi: 9601 is not a whole number from 1 to 9600"},
        {{"-r0"}, "--dpi: 0 is not a whole number from 1 to 9600"},
        {{"--width", "0"}, "--width: 0 is not a whole number from 1 to 1000000"},
        {{"--height", "-3"}, "--height: -3 is not a whole number from 1 to 1000000"},
        {{"--timeout", "-1"}, "--timeout: -1 is not a whole number from 1 to 86400"},
        {{"--timeout", "0"}, "--timeout: 0 is not a whole number from 1 to 86400"},
        {{"--dpi", "many"}, "--dpi: many is not a whole number from 1 to 9600"},
        {{"-r", "1.5"}, "--dpi: 1.5 is not a whole number from 1 to 9600"},
        {{"--width", "12px"}, "--width: 12px is not a whole number from 1 to 1000000"},
    };
    for (const auto& c : cases) {
        // Both commands take these options and must refuse them alike; only load is given an
        // output path.
        for (const char* command : {"load", "info"}) {
            std::vector<std::string> args = {command};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(path("drawing.eps"));
            if (std::string(command) == "load")
                args.push_back(path("out.png"));
            SCOPED_TRACE(args[0] + " " + args[1]);
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 2);
            // With position 0, rfind can match only at the start of the text, so this is a prefix
            // test and leaves open what follows the line.
            EXPECT_EQ(run.err.rfind(std::string("epsfilter: ") + c.line, 0), 0u) << run.err;
            EXPECT_EQ(dir.entries(), inputs);
        }
    }
    // --to outranks the output's extension: the last row asks for ppm under a .png name and is
    // refused like the three names before it.
    for (const std::vector<std::string>& output : {std::vector<std::string>{path("out.ppm")},
                                                   {path("out.pgm")},
                                                   {path("out.pnm")},
                                                   {"--to", "ppm", path("out.png")}}) {
        std::vector<std::string> args = {"load", "--transparent", path("drawing.eps")};
        args.insert(args.end(), output.begin(), output.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("epsfilter: --transparent needs an output with an alpha channel "
                                "(PNG, PAM or TIFF): PGM, PPM and PNM have none\n",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(dir.entries(), inputs);
    }
}

// One line each, naming the file, exit 1, nothing written.
TEST_F(RenderOptionsTest, RenderingFailuresSayWhatHappenedAndWhatToDo) {
    writeBytes(path("error.ps"), "%!PS\nnosuchoperator showpage\n");
    // The empty loop never ends by itself, so only the timeout can stop this program. The next one
    // quits before any showpage, which is a clean end without a page.
    writeBytes(path("endless.ps"), "%!PS\n{} loop\n");
    writeBytes(path("nopage.ps"), "%!PS\nquit\n");
    writeBytes(path("badbox.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 fifty fifty\n"
                                   "%%EndComments\nshowpage\n");
    writeBytes(path("large.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 3000 3000\n"
                                  "%%EndComments\nshowpage\n");
    // The listing from SetUp lacks the five files just written; unless it is taken again, the
    // comparisons below would fail.
    inputs = dir.entries();
    // The sizes in the limit messages count 3 bytes a pixel. 3000 points at 2000 dpi are 3000 *
    // 2000 / 72 = 83333 pixels, and 83333 * 83333 * 3 bytes are 19868 MiB. For --width 60000 the
    // resolution is worked back from the width: 60000 * 72 / 3000 = 1440 dpi.
    struct {
        std::vector<std::string> args;
        std::string line; // after "epsfilter: FILE: "
    } cases[] = {
        {{"error.ps"},
         "PostScript error: /undefined in nosuchoperator [RC_BAD_FORMAT (-9) from VANTRICE.DLL]"},
        {{"--timeout", "1", "endless.ps"},
         "stopped after 1 s (--timeout to change) [RC_TIMED_OUT (-30) from VANTRICE.DLL]"},
        {{"nopage.ps"}, "the program drew no page [RC_BAD_FORMAT (-9) from VANTRICE.DLL]"},
        {{"badbox.eps"},
         "unusable bounding box \"%%BoundingBox: 0 0 fifty fifty\": not four "
         "numbers, or no width or height"},
        {{"-r", "2000", "large.eps"},
         "the page is 83333 x 83333 pixels (19868 MiB) at 2000 dpi, above the limit of 1024 "
         "MiB; try a lower --dpi"},
        {{"--width", "60000", "large.eps"},
         "the page is 60000 x 60000 pixels (10300 MiB) at 1440 dpi, above the limit of 1024 "
         "MiB; try a smaller --width or --height"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"load"};
        // The last element of args is the file's bare name; what stands before it are options,
        // passed on unchanged.
        for (size_t i = 0; i + 1 < c.args.size(); ++i)
            args.push_back(c.args[i]);
        const std::string file = path(c.args.back());
        args.push_back(file);
        args.push_back(path("out.png"));
        SCOPED_TRACE(c.args.back());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1);
        // Comparing the whole of standard error, not a prefix, also proves that there is one line
        // and no PostScript output mixed into it.
        EXPECT_EQ(run.err, "epsfilter: " + file + ": " + c.line + "\n");
        EXPECT_EQ(dir.entries(), inputs) << "something was left behind";
    }
    // info refuses what load refuses before rendering, in the same words.
    const ToolRun info = runTool({"info", path("badbox.eps")});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("unusable bounding box"), std::string::npos) << info.err;
}

// The size and depth that info reports are those of the PNG that load writes; also below the
// lowest resolution the interpreter starts at (under 2 dpi), on the small page, on A0 and on a
// page of 1000000 points.
TEST_F(RenderOptionsTest, InfoReportsWhatLoadWrites) {
    writeBytes(path("a0.eps"),
               "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2384 3370\n"
               "%%EndComments\n0 0 1 setrgbcolor 0 0 1192 1685 rectfill showpage\n");
    writeBytes(path("huge.eps"),
               "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1000000 1000000\n"
               "%%EndComments\n0 0 1 setrgbcolor 0 0 5e5 5e5 rectfill showpage\n");
    // Sizes round to the nearest pixel, and one given side sets the other by the page's
    // proportions: A0 at --width 16 is 3370 * 16 / 2384 = 22.6, so 23 rows, and at --width 32 it
    // is 45.2, so 45. At 1 dpi the drawing is 160 / 72 = 2.2 by 90 / 72 = 1.25, so 2 x 1. With
    // both sides given the proportions are dropped, as in 50 x 50.
    struct {
        std::vector<std::string> options;
        int32_t width;
        int32_t height;
        int colorType;
        // Rows that name no file use the drawing from SetUp.
        const char* file = "drawing.eps";
    } cases[] = {
        {{}, 213, 120, PNG_COLOR_TYPE_RGB},
        {{"-r", "72"}, 160, 90, PNG_COLOR_TYPE_RGB},
        {{"--dpi=300", "--no-antialias"}, 667, 375, PNG_COLOR_TYPE_RGB},
        {{"--width", "320"}, 320, 180, PNG_COLOR_TYPE_RGB},
        {{"--height", "45"}, 80, 45, PNG_COLOR_TYPE_RGB},
        {{"--width", "50", "--height", "50"}, 50, 50, PNG_COLOR_TYPE_RGB},
        {{"--transparent"}, 213, 120, PNG_COLOR_TYPE_RGB_ALPHA},
        {{"-r", "1"}, 2, 1, PNG_COLOR_TYPE_RGB},
        {{"--width", "3"}, 3, 2, PNG_COLOR_TYPE_RGB},
        {{"--height", "1", "--transparent"}, 2, 1, PNG_COLOR_TYPE_RGB_ALPHA},
        {{"--width", "2", "--height", "90"}, 2, 90, PNG_COLOR_TYPE_RGB},
        {{"--width", "32"}, 32, 45, PNG_COLOR_TYPE_RGB, "a0.eps"},
        {{"--width", "16"}, 16, 23, PNG_COLOR_TYPE_RGB, "a0.eps"},
        {{"-r", "1"}, 33, 47, PNG_COLOR_TYPE_RGB, "a0.eps"},
        {{"--width", "500"}, 500, 500, PNG_COLOR_TYPE_RGB, "huge.eps"},
        {{"--width", "100", "--height", "7"}, 100, 7, PNG_COLOR_TYPE_RGB, "huge.eps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.options.empty() ? "defaults" : c.options[0]) +
                     " " + (c.options.size() > 1 ? c.options[1] : ""));
        std::vector<std::string> info = {"info", "--json"};
        info.insert(info.end(), c.options.begin(), c.options.end());
        info.push_back(path(c.file));
        const ToolRun probed = runTool(info);
        ASSERT_EQ(probed.status, 0) << probed.err;
        const int bits = c.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 32 : 24;
        // The three values are looked for as one piece of text, so the order and spacing of these
        // JSON members are fixed by this test too.
        EXPECT_NE(probed.out.find("\"width\": " + std::to_string(c.width) +
                                  ", \"height\": " + std::to_string(c.height) +
                                  ", \"bitsPerPixel\": " + std::to_string(bits)),
                  std::string::npos)
            << probed.out;
        std::vector<std::string> load = {"load"};
        load.insert(load.end(), c.options.begin(), c.options.end());
        load.push_back(path(c.file));
        load.push_back(path("out.png"));
        const ToolRun loaded = runTool(load);
        // Each case writes the same out.png, so a failed load has to end the test here; otherwise
        // readPng would look at the picture of the case before.
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        // A note would count as a failure: rendered PostScript can honour both the size options
        // and --transparent.
        EXPECT_EQ(loaded.err, "");
        const DecodedPng png = readPng(path("out.png"));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.colorType, c.colorType);
    }
}

// A transparent page keeps alpha 0 where nothing was drawn; a hex EPS image has no alpha to
// give, so it is written opaque with a note. A size asked for renders the hex EPS image as
// --render does; an image that is no PostScript keeps its own size, with a note.
TEST_F(RenderOptionsTest, TransparencyWhereTheFilterCanGiveIt) {
    const ToolRun rendered =
        runTool({"load", "--transparent", path("drawing.eps"), path("out.png")});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const DecodedPng png = readPng(path("out.png"));
    // Fatal because the offsets below assume four bytes a pixel, with alpha at offset 3.
    ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.rows[0][3], 0);                      // a corner nothing drew
    // The centre (80, 45) in points falls at 80 * 96 / 72 = 106.7 and 45 * 96 / 72 = 60 pixels, so
    // column 106 of row 60. The disc is symmetric about that row, so the row order does not matter
    // here.
    EXPECT_EQ(png.rows[60][size_t(106) * 4 + 3], 255); // the disc's centre
    EXPECT_EQ(png.rows[60][size_t(106) * 4], 204);     // its red: 0.8 of 255

    const ToolRun hex = runTool({"load", "--transparent", path("hex.eps"), path("hex.png")});
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.err, "epsfilter: " + path("hex.eps") +
                           ": note: the file holds no transparency its filter can give; "
                           "written opaque\n");
    EXPECT_EQ(readPng(path("hex.png")).colorType, PNG_COLOR_TYPE_GRAY); // its grey palette
    // This replaces the hex.png of the run before, and the width of 100 shows that the image was
    // rendered instead of being taken at its own 4 x 2.
    const ToolRun sized = runTool({"load", "--width", "100", path("hex.eps"), path("hex.png")});
    EXPECT_EQ(sized.status, 0);
    EXPECT_EQ(sized.err, "");
    EXPECT_EQ(readPng(path("hex.png")).width, 100);
    // A TIFF has no page to render, so the run succeeds at 4 x 2 and the note tells why the width
    // had no effect.
    writeTiff(path("grey.tif"), greyPicture(4, 2), PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    const ToolRun tiff = runTool({"load", "--width", "100", path("grey.tif"), path("tif.png")});
    EXPECT_EQ(tiff.status, 0);
    EXPECT_EQ(tiff.err, "epsfilter: " + path("grey.tif") +
                            ": note: --width and --height apply to rendered PostScript; "
                            "written at its own 4 x 2\n");
}

} // namespace
} // namespace clitest
