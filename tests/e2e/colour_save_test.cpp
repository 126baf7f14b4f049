// epsfilter save keeps colour: RGB pictures that ImageMagick and netpbm write as PNG, TIFF and
// PPM at test time come back from `load` with the same bytes, and Ghostscript, ImageMagick and
// Pillow render the saved EPS at its resolution to the same pixels.
#include <functional>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

// Every channel changes from pixel to pixel, and no pixel is grey.
Image colourPattern(int32_t width, int32_t height) {
    // Pixels go in row by row, three bytes each, with values wrapping at 256, so wide pictures
    // still vary along a row.
    Image image{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            image.rgb.push_back(uint8_t(x * 7 + y * 3));
            // The set low bit keeps green odd and the mask on the next line keeps blue even, so
            // the two differ in every pixel: pixel (1, 0) is 7, 11, 12. A picture with equal
            // channels could be saved as grey and would not test colour.
            image.rgb.push_back(uint8_t((x * 11) ^ (y * 5)) | 1);
            image.rgb.push_back(uint8_t((x + y) * 13) & 0xFE);
        }
    }
    return image;
}

// One external program that turns headerless RGB bytes into an input picture. `command` only
// builds the argument list; ColourSaveTest::produce runs it.
struct Producer {
    const char* name;
    const char* file;
    // Writes raw (the picture's RGB bytes) as `file`; returns the run, whose output goes to
    // `file` when the program writes to standard output.
    std::function<std::vector<std::string>(const std::string& raw, const std::string& file,
                                           const Image& picture)>
        command;
    // When true, produce stores the captured output as `file` itself; when false, the program must
    // have created the file.
    bool toStandardOutput;
};

std::string sizeArgument(const Image& picture) {
    return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

// The order matters: the two references below the table pick entries by index.
const Producer kProducers[] = {
    {"ImageMagickPng", "in.png",
     [](auto& raw, auto& file, auto& picture) {
         // The raw bytes carry no header, so size and depth must come before the rgb: input. PNG24
         // asks for plain RGB, where a small picture could otherwise get a palette.
         return std::vector<std::string>{"convert-im6.q16", "-size", sizeArgument(picture),
                                         "-depth",          "8",     "rgb:" + raw,
                                         "PNG24:" + file};
     },
     false},
    {"ImageMagickTiffLzw", "in.tif",
     [](auto& raw, auto& file, auto& picture) {
         // TrueColor keeps the samples RGB whatever colours the picture holds.
         return std::vector<std::string>{
             "convert-im6.q16", "-size", sizeArgument(picture), "-depth",    "8",
             "rgb:" + raw,      "-type", "TrueColor",           "-compress", "lzw",
             "TIFF:" + file};
     },
     false},
    {"ImageMagickTiffTiled", "in.tif",
     [](auto& raw, auto& file, auto& picture) {
         // TIFF tiles are stored whole, so edge tiles carry padding that the reader must drop: 61
         // x 5 fits inside one tile, and 1100 x 300 takes 18 x 5 of them.
         return std::vector<std::string>{"convert-im6.q16",
                                         "-size",
                                         sizeArgument(picture),
                                         "-depth",
                                         "8",
                                         "rgb:" + raw,
                                         "-type",
                                         "TrueColor",
                                         "-define",
                                         "tiff:tile-geometry=64x64",
                                         "TIFF:" + file};
     },
     false},
    {"NetpbmPpm", "in.ppm",
     [](auto& raw, auto&, auto& picture) {
         return std::vector<std::string>{"rawtoppm", std::to_string(picture.width),
                                         std::to_string(picture.height), raw};
     },
     true},
};

const Producer& kImageMagickPng = kProducers[0];
const Producer& kNetpbmPpm = kProducers[3];

struct Size {
    int32_t width;
    int32_t height;
};
// 1100 x 300 takes the TIFF reader's RGBA path several bands of rows.
const Size kSizes[] = {{1, 1}, {61, 5}, {4000, 2}, {1100, 300}};

// The tests reuse the same file names for each picture, so one case must be finished before the
// next is produced.
class ColourSaveTest : public E2eTest {
  protected:
    // Has the producer write the picture; the input file's path.
    std::string produce(const Producer& producer, const Image& picture) {
        const std::string raw = path("picture.rgb");
        const std::string input = path(producer.file);
        writeFile(raw, picture.rgb);
        const ProgramRun made = tool(producer.command(raw, input, picture));
        // produce returns a value, which rules out ASSERT_EQ here. A failed producer is recorded,
        // and the caller still goes on with the path.
        EXPECT_EQ(made.exitCode, 0) << describe(made);
        if (producer.toStandardOutput)
            writeFile(input, made.out);
        return input;
    }
};

TEST_F(ColourSaveTest, RoundTripsAndRendersToTheSamePixels) {
    if (!onPath("convert-im6.q16") || !onPath("rawtoppm") || !onPath("gs"))
        GTEST_SKIP() << "needs ImageMagick, netpbm and Ghostscript (scripts/setup.sh)";
    for (const Producer& producer : kProducers) {
        for (const Size& size : kSizes) {
            const Image picture = colourPattern(size.width, size.height);
            SCOPED_TRACE(std::string(producer.name) + " " + sizeArgument(picture));
            const std::string input = produce(producer, picture);
            const std::string eps = path("out.eps");
            const ProgramRun save = epsfilter({"save", input, eps});
            // The exit codes are asserted before any output is read, because a failed run could
            // leave the previous case's file under the same name.
            ASSERT_EQ(save.exitCode, 0) << describe(save);
            EXPECT_EQ(save.err, "");

            const std::string back = path("back.ppm");
            const ProgramRun load = epsfilter({"load", eps, back});
            ASSERT_EQ(load.exitCode, 0) << describe(load);
            EXPECT_EQ(firstDifference(decodePnm(readFile(back)), picture), "") << "loaded";

            const std::string rendered = path("gs.ppm");
            // Neither save nor gsCommand is given a resolution here, so the pixels match only when
            // their defaults agree.
            const ProgramRun gs = tool(gsCommand(eps, rendered));
            ASSERT_EQ(gs.exitCode, 0) << describe(gs);
            EXPECT_EQ(firstDifference(decodePnm(readFile(rendered)), picture), "") << "gs";
        }
    }
    EXPECT_TRUE(nothingHeld());
}

TEST_F(ColourSaveTest, ImageMagickRendersTheSavedColours) {
    if (!onPath("convert-im6.q16") || !onPath("gs"))
        GTEST_SKIP() << "needs ImageMagick and Ghostscript (scripts/setup.sh)";
    // The saved page is expected to be at 96 dots per inch, the density given before the input
    // below: 37 pixels are then 27.75 points wide.
    const Image picture = colourPattern(37, 23);
    const std::string input = produce(kImageMagickPng, picture);
    const std::string eps = path("out.eps");
    ASSERT_EQ(epsfilter({"save", input, eps}).exitCode, 0);
    // Debian's policy refuses ImageMagick's EPS coder by that name; "epsf:" reads the same.
    const ProgramRun render =
        tool({"convert-im6.q16", "-density", "96", "epsf:" + eps, "-depth", "8", "ppm:-"});
    ASSERT_EQ(render.exitCode, 0) << describe(render);
    // The -depth 8 after the input keeps the PPM at one byte per sample; a Q16 build can write
    // two.
    EXPECT_EQ(firstDifference(decodePnm(render.out), picture), "");
}

// The same picture with every channel alike.
Image greyPattern(int32_t width, int32_t height) {
    Image image = colourPattern(width, height);
    // Red is copied over green and blue, so 7, 11, 12 becomes 7, 7, 7.
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        image.rgb[i + 1] = image.rgb[i + 2] = image.rgb[i];
    return image;
}

TEST_F(ColourSaveTest, ResolutionGivesTheSizeThatRendersBackToThePixels) {
    if (!onPath("rawtoppm") || !onPath("gs"))
        GTEST_SKIP() << "needs netpbm and Ghostscript (scripts/setup.sh)";
    struct Case {
        const char* name;
        Image picture;
        int dpi;
        int32_t savedBits; // a grey picture stays grey at any resolution
    } cases[] = {
        {"colour at 300 dpi", colourPattern(61, 5), 300, 24},
        {"colour at 7 dpi", colourPattern(13, 9), 7, 24},
        {"grey at 300 dpi", greyPattern(61, 5), 300, 8},
    };
    // The sizes are fractions of a point: 61 pixels at 300 dpi are 14.64 points, and 13 pixels at
    // 7 dpi about 133.71. A page rounded to whole points would not describe them exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = produce(kNetpbmPpm, c.picture);
        const std::string eps = path("out.eps");
        const ProgramRun save = epsfilter({"save", "--dpi", std::to_string(c.dpi), input, eps});
        ASSERT_EQ(save.exitCode, 0) << describe(save);
        // The PPM input has three channels even for the grey picture, so 8 bits here shows that
        // save found the channels equal.
        EXPECT_EQ(loadWithChain(eps, 0, 0, false).info.bitsPerPixel, c.savedBits);
        const std::string rendered = path("gs.ppm");
        // The renderer needs the resolution used for saving; another one would give a different
        // number of pixels.
        const ProgramRun gs = tool(gsCommand(eps, rendered, c.dpi));
        ASSERT_EQ(gs.exitCode, 0) << describe(gs);
        EXPECT_EQ(firstDifference(decodePnm(readFile(rendered)), c.picture), "") << "gs";
        // The tool's own renderer at the same resolution gives the picture back too.
        const std::string loaded = path("rendered.ppm");
        const ProgramRun load =
            epsfilter({"load", "--render", "--dpi", std::to_string(c.dpi), eps, loaded});
        ASSERT_EQ(load.exitCode, 0) << describe(load);
        EXPECT_EQ(firstDifference(decodePnm(readFile(loaded)), c.picture), "") << "load --render";
    }
}

TEST_F(ColourSaveTest, PillowRendersTheSavedColoursAtItsResolution) {
    const std::string python = "/usr/bin/python3";
    // The import runs only once both programs are found, and a non-zero exit skips the test.
    if (!onPath("rawtoppm") || !onPath("gs") || tool({python, "-c", "import PIL"}).exitCode != 0)
        GTEST_SKIP() << "needs netpbm, Ghostscript and Pillow (scripts/setup.sh)";
    // Pillow renders EPS through Ghostscript at 72 dots per inch, the size its bounding box
    // gives in points.
    const Image picture = colourPattern(37, 23);
    const std::string input = produce(kNetpbmPpm, picture);
    const std::string eps = path("out.eps");
    // At 72 dpi a pixel is one point, so the 37 x 23 picture gets a page of 37 x 23 points and
    // Pillow's rendering has the same size.
    ASSERT_EQ(epsfilter({"save", "--dpi", "72", input, eps}).exitCode, 0);
    // Image.open reads only the header; load() does the rendering. The PPM goes to the binary
    // buffer, since sys.stdout itself takes text.
    const ProgramRun render = tool({python, "-c",
                                    "import sys; from PIL import Image; "
                                    "image = Image.open(sys.argv[1]); image.load(); "
                                    "image.convert('RGB').save(sys.stdout.buffer, 'PPM')",
                                    eps});
    ASSERT_EQ(render.exitCode, 0) << describe(render);
    EXPECT_EQ(firstDifference(decodePnm(render.out), picture), "");
}

} // namespace
} // namespace e2e
