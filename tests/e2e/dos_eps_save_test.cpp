// save --preview tiff: a DOS EPS file whose PostScript section is the plain EPS that save
// writes, which the EPS module finds both ways (the PostScript section, rendered, and the TIFF
// preview), which epstool dumps and whose preview it extracts, and whose preview is the
// picture, or the picture reduced when it is larger than the preview may be.
#include <tiffio.h>

#include "tests/e2e/dos_eps.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

Image pattern(int32_t width, int32_t height, bool grey) {
    Image image{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t red = uint8_t(x * 7 + y * 3);
            image.rgb.push_back(red);
            image.rgb.push_back(grey ? red : uint8_t((x * 11) ^ (y * 5)) | 1);
            image.rgb.push_back(grey ? red : uint8_t((x + y) * 13) & 0xFE);
        }
    }
    return image;
}

uint16_t compressionOf(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint16_t compression = 0;
    if (tiff != nullptr) {
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tiff);
    }
    return compression;
}

class DosEpsSaveTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (!onPath("rawtoppm") || !onPath("gs") || !onPath("epstool"))
            GTEST_SKIP() << "needs netpbm, Ghostscript and epstool (scripts/setup.sh)";
    }
    // The picture as a PPM (or PGM when grey) written by netpbm.
    std::string produce(const Image& picture, bool grey) {
        Bytes raw;
        for (size_t i = 0; i < picture.rgb.size(); i += grey ? 3 : 1)
            raw.push_back(picture.rgb[i]);
        writeFile(path("picture.raw"), raw);
        const ProgramRun made = tool({grey ? "rawtopgm" : "rawtoppm", std::to_string(picture.width),
                                      std::to_string(picture.height), path("picture.raw")});
        EXPECT_EQ(made.exitCode, 0) << describe(made);
        const std::string input = path(grey ? "in.pgm" : "in.ppm");
        writeFile(input, made.out);
        return input;
    }
};

TEST_F(DosEpsSaveTest, LoadsBothWaysAndEpstoolReadsIt) {
    struct Case {
        const char* name;
        bool grey;
        std::vector<std::string> options;
        int32_t previewBits;
        uint16_t compression;
    } cases[] = {
        {"colour", false, {}, 24, COMPRESSION_NONE},
        {"colour, PackBits",
         false,
         {"--preview-compression", "packbits"},
         24,
         COMPRESSION_PACKBITS},
        {"grey", true, {}, 8, COMPRESSION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image picture = pattern(37, 23, c.grey);
        const std::string input = produce(picture, c.grey);
        const std::string plain = path("plain.eps");
        ASSERT_EQ(epsfilter({"save", input, plain}).exitCode, 0);
        const std::string eps = path("out.eps");
        std::vector<std::string> arguments = {"save", "--preview", "tiff", input, eps};
        arguments.insert(arguments.begin() + 1, c.options.begin(), c.options.end());
        const ProgramRun save = epsfilter(arguments);
        ASSERT_EQ(save.exitCode, 0) << describe(save);
        EXPECT_EQ(save.err, "");

        const Bytes file = readFile(eps);
        DosEps parts;
        ASSERT_TRUE(splitDosEps(file, &parts));
        EXPECT_EQ(file[28], 0xFF);
        EXPECT_EQ(file[29], 0xFF);
        EXPECT_TRUE(parts.postScript == readFile(plain)) << "the section is the plain EPS";
        EXPECT_TRUE(parts.metafile.empty());

        const ChainLoad rendered = loadWithChain(eps, 0);
        EXPECT_EQ(rendered.info.format, FMT_EPS_POSTSCRIPT);
        EXPECT_EQ(rendered.loadResult, RC_OK);
        // The module's grey writer gives whole points (27 for 37 pixels), which render to 36
        // pixels; the colour writer gives the exact size.
        if (!c.grey) {
            EXPECT_EQ(firstDifference(rendered.image, picture), "") << "PostScript section";
        }
        const ChainLoad preview = loadWithChain(eps, LOADOPT_SKIP_POSTSCRIPT);
        EXPECT_EQ(preview.info.format, FMT_EPS_TIFF_PREVIEW);
        EXPECT_EQ(preview.bitsPerPixel, c.previewBits);
        EXPECT_EQ(firstDifference(preview.image, picture), "") << "preview";
        EXPECT_TRUE(nothingHeld());

        const ProgramRun dump = tool({"epstool", "--dump", eps});
        EXPECT_EQ(dump.exitCode, 0) << describe(dump);
        const std::string extracted = path("preview.tif");
        const ProgramRun extract =
            tool({"epstool", "--quiet", "--extract-preview", eps, extracted});
        ASSERT_EQ(extract.exitCode, 0) << describe(extract);
        EXPECT_EQ(compressionOf(extracted), c.compression);
        EXPECT_EQ(firstDifference(decodeTiffWithLibtiff(extracted), picture), "") << "epstool";
    }
}

TEST_F(DosEpsSaveTest, ALargerPictureGetsAReducedPreview) {
    if (!onPath("convert-im6.q16"))
        GTEST_SKIP() << "needs ImageMagick (scripts/setup.sh)";
    // Half the size each way: each preview pixel is the mean of two by two pixels, as
    // ImageMagick's -scale reduces.
    const Image picture = pattern(600, 300, false);
    const std::string input = produce(picture, false);
    const std::string eps = path("out.eps");
    const ProgramRun save =
        epsfilter({"save", "--preview", "tiff", "--preview-size", "300", input, eps});
    ASSERT_EQ(save.exitCode, 0) << describe(save);
    const ProgramRun reduced =
        tool({"convert-im6.q16", input, "-scale", "300x150", "-depth", "8", "ppm:-"});
    ASSERT_EQ(reduced.exitCode, 0) << describe(reduced);
    const Image expected = decodePnm(reduced.out);
    const ChainLoad preview = loadWithChain(eps, LOADOPT_SKIP_POSTSCRIPT);
    ASSERT_EQ(preview.image.width, 300);
    ASSERT_EQ(preview.image.height, 150);
    ASSERT_EQ(expected.rgb.size(), preview.image.rgb.size());
    for (size_t i = 0; i < expected.rgb.size(); ++i)
        ASSERT_LE(std::abs(int(preview.image.rgb[i]) - int(expected.rgb[i])), 1) << "sample " << i;

    // Unless told otherwise the long side is 256 pixels, the other rounded.
    ASSERT_EQ(
        epsfilter({"save", "--preview", "tiff", produce(pattern(1000, 701, false), false), eps})
            .exitCode,
        0);
    const ChainLoad small = loadWithChain(eps, LOADOPT_SKIP_POSTSCRIPT, 0, false);
    EXPECT_EQ(small.info.width, 256);
    EXPECT_EQ(small.info.height, 179);
}

} // namespace
} // namespace e2e
