// Raster EPS files that other programs write, made at test time: each one the module accepts
// must load to exactly the source raster (for JPEG data: libjpeg's own decode of the stream)
// and to exactly what Ghostscript paints at the image's own resolution; each one it refuses
// must still be a page the PostScript sibling takes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "filters/common/sibling_formats.h"
#include "tests/filters_raster/raster_support.h"

namespace {

using namespace rastertest;
using siblingtest::LoadResult;
using siblingtest::ProbeResult;

enum class Expect { Accepted, Refused };
enum class Compare {
    Source,     // the source raster itself
    TurnedLeft, // the source turned a quarter to the left, as pnmtops places a wide picture
    Jpeg,       // libjpeg's decode of the JPEG stream in the file
    // The same with every sample inverted: the file's Decode array inverts them. Adobe's CMYK
    // JPEG streams hold inverted samples; ImageMagick's level 2 CMYK pages invert samples that
    // were not, so that they show (in gs too) the negative of the source.
    JpegInverted,
    Inverted,
};

constexpr int32_t kWidth = 43; // odd, so that rows of 1, 2 and 4 bits end inside a byte
constexpr int32_t kHeight = 61;

struct ProducerCase {
    const char* name;
    Source source;
    const char* program;
    // Shell command; {in} is the source file (.pnm, .cmyk, .tif or .eps), {out} the EPS file.
    const char* command;
    // "pnm", "cmyk", "eps", or "tif" with ImageMagick's options for the TIFF (default
    // "-compress none", one strip)
    const char* input;
    Expect expect;
    Compare compare = Compare::Source;
    bool wide = false; // the source lies on its side: 61 x 43
};

#define IM "convert-im6.q16 "
#define PIL "/usr/bin/python3 -c \"import sys; from PIL import Image; "
#define GS_EPS "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write "
// cairo's PostScript surface, as cairo-based programs export a picture: the page's rectangle
// set as a clip twice, then a level 3 image dictionary over ASCII85 and Flate.
#define CAIRO_EPS                                                                          \
    "/usr/bin/python3 -c \"import sys, cairo; from PIL import Image; "                      \
    "p = Image.open(sys.argv[1]).convert('RGBA'); r, g, b, a = p.split(); "                 \
    "d = bytearray(Image.merge('RGBA', (b, g, r, a)).tobytes()); "                          \
    "i = cairo.ImageSurface.create_for_data(d, cairo.FORMAT_RGB24, p.width, p.height); "    \
    "s = cairo.PSSurface(sys.argv[2], p.width, p.height); s.set_eps(True); "                \
    "c = cairo.Context(s); c.set_source_surface(i, 0, 0); c.paint(); s.finish()\" {in} {out}"
#define STRIPS "-define tiff:rows-per-strip=8"
#define PREDICTOR "-define tiff:predictor=2"

const ProducerCase kCases[] = {
    // netpbm
    {"PnmtopsGrey", Source::Grey, "pnmtops", "pnmtops {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsColour", Source::Rgb, "pnmtops", "pnmtops {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsBilevel", Source::Bilevel, "pnmtops", "pnmtops {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsTurnedWide", Source::Rgb, "pnmtops", "pnmtops {in} >{out}", "pnm", Expect::Accepted,
     Compare::TurnedLeft, true},
    {"PnmtopsRle", Source::Rgb, "pnmtops", "pnmtops -rle {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsRleGrey", Source::Grey, "pnmtops", "pnmtops -rle {in} >{out}", "pnm",
     Expect::Accepted},
    {"PnmtopsFilterHex", Source::Rgb, "pnmtops", "pnmtops -psfilter {in} >{out}", "pnm",
     Expect::Accepted},
    {"PnmtopsFilterAscii85", Source::Grey, "pnmtops", "pnmtops -psfilter -ascii85 {in} >{out}",
     "pnm", Expect::Accepted},
    {"PnmtopsFilterRunLength", Source::Rgb, "pnmtops", "pnmtops -psfilter -rle {in} >{out}", "pnm",
     Expect::Accepted},
    {"PnmtopsFilterFlate", Source::Rgb, "pnmtops", "pnmtops -psfilter -flate {in} >{out}", "pnm",
     Expect::Accepted},
    {"PnmtopsFilterFlateAscii85", Source::Grey, "pnmtops",
     "pnmtops -psfilter -flate -ascii85 {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsFilterBilevel", Source::Bilevel, "pnmtops",
     "pnmtops -psfilter -rle -ascii85 {in} >{out}", "pnm", Expect::Accepted},
    {"PnmtopsFourBits", Source::Grey16Levels, "pnmtops", "pnmtops -bitspersample=4 {in} >{out}",
     "pnm", Expect::Accepted},
    // The same page with its box deferred to the trailer, as "(atend)".
    {"PnmtopsBoxAtEnd", Source::Rgb, "pnmtops",
     "pnmtops {in} | awk '/^%%BoundingBox:/ { box = $0; print \"%%BoundingBox: (atend)\"; next } "
     "/^%%Trailer/ { print; print box; next } { print }' >{out}",
     "pnm", Expect::Accepted},
    // ImageMagick
    {"ImageMagickEpsfGrey", Source::Grey, "convert-im6.q16", IM "{in} epsf:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEpsfRgb", Source::Rgb, "convert-im6.q16", IM "{in} epsf:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEpsfPalette", Source::Palette, "convert-im6.q16",
     IM "{in} -type Palette epsf:{out}", "pnm", Expect::Accepted},
    {"ImageMagickEpsfRunLength", Source::Rgb, "convert-im6.q16", IM "{in} -compress RLE epsf:{out}",
     "pnm", Expect::Accepted},
    {"ImageMagickEpsfPaletteRunLength", Source::Palette, "convert-im6.q16",
     IM "{in} -type Palette -compress RLE epsf:{out}", "pnm", Expect::Accepted},
    {"ImageMagickEps2Grey", Source::Grey, "convert-im6.q16", IM "{in} eps2:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEps2Rgb", Source::Rgb, "convert-im6.q16", IM "{in} eps2:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEps2Cmyk", Source::Cmyk, "convert-im6.q16",
     IM "-size 43x61 -depth 8 cmyk:{in} eps2:{out}", "cmyk", Expect::Accepted, Compare::Inverted},
    {"ImageMagickEps2Palette", Source::Palette, "convert-im6.q16",
     IM "{in} -type Palette eps2:{out}", "pnm", Expect::Accepted},
    {"ImageMagickEps2Jpeg", Source::Rgb, "convert-im6.q16", IM "{in} -compress JPEG eps2:{out}",
     "pnm", Expect::Accepted, Compare::Jpeg},
    {"ImageMagickEps3Grey", Source::Grey, "convert-im6.q16", IM "{in} eps3:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEps3Rgb", Source::Rgb, "convert-im6.q16", IM "{in} eps3:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEps3Cmyk", Source::Cmyk, "convert-im6.q16",
     IM "-size 43x61 -depth 8 cmyk:{in} eps3:{out}", "cmyk", Expect::Accepted},
    {"ImageMagickEps3Palette", Source::Palette, "convert-im6.q16",
     IM "{in} -type Palette eps3:{out}", "pnm", Expect::Accepted},
    {"ImageMagickEps3Bilevel", Source::Bilevel, "convert-im6.q16", IM "{in} eps3:{out}", "pnm",
     Expect::Accepted},
    {"ImageMagickEps3Fax", Source::Bilevel, "convert-im6.q16", IM "{in} -compress Fax eps3:{out}",
     "pnm", Expect::Refused},
    {"ImageMagickEps3RunLength", Source::Rgb, "convert-im6.q16", IM "{in} -compress RLE eps3:{out}",
     "pnm", Expect::Accepted},
    {"ImageMagickEps3Lzw", Source::Rgb, "convert-im6.q16", IM "{in} -compress LZW eps3:{out}",
     "pnm", Expect::Accepted},
    {"ImageMagickEps3Zip", Source::Rgb, "convert-im6.q16", IM "{in} -compress Zip eps3:{out}",
     "pnm", Expect::Accepted},
    {"ImageMagickEps3Jpeg", Source::Rgb, "convert-im6.q16", IM "{in} -compress JPEG eps3:{out}",
     "pnm", Expect::Accepted, Compare::Jpeg},
    {"ImageMagickEps3JpegGrey", Source::Grey, "convert-im6.q16",
     IM "{in} -compress JPEG eps3:{out}", "pnm", Expect::Accepted, Compare::Jpeg},
    {"ImageMagickEps3JpegCmyk", Source::Cmyk, "convert-im6.q16",
     IM "-size 43x61 -depth 8 cmyk:{in} -compress JPEG eps3:{out}", "cmyk", Expect::Accepted,
     Compare::JpegInverted},
    // Pillow
    {"PillowGrey", Source::Grey, "/usr/bin/python3",
     PIL "Image.open(sys.argv[1]).save(sys.argv[2], 'EPS')\" {in} {out}", "pnm", Expect::Accepted},
    {"PillowRgb", Source::Rgb, "/usr/bin/python3",
     PIL "Image.open(sys.argv[1]).save(sys.argv[2], 'EPS')\" {in} {out}", "pnm", Expect::Accepted},
    {"PillowCmyk", Source::Cmyk, "/usr/bin/python3",
     PIL "Image.frombytes('CMYK', (43, 61), open(sys.argv[1], 'rb').read())"
         ".save(sys.argv[2], 'EPS')\" {in} {out}",
     "cmyk", Expect::Accepted},
    // libtiff
    {"Tiff2psLevel1", Source::Rgb, "tiff2ps", "tiff2ps -e -1 {in} >{out}", "tif", Expect::Accepted},
    {"Tiff2psLevel2", Source::Rgb, "tiff2ps", "tiff2ps -e -2 {in} >{out}", "tif", Expect::Accepted},
    {"Tiff2psLevel3", Source::Rgb, "tiff2ps", "tiff2ps -e -3 {in} >{out}", "tif", Expect::Accepted},
    {"Tiff2psLevel1Grey", Source::Grey, "tiff2ps", "tiff2ps -e -1 {in} >{out}", "tif",
     Expect::Accepted},
    {"Tiff2psLevel2Grey", Source::Grey, "tiff2ps", "tiff2ps -e -2 {in} >{out}", "tif",
     Expect::Accepted},
    // A TIFF in strips: levels 2 and 3 draw a stack of strips, one image call each.
    {"Tiff2psLevel1Strips", Source::Rgb, "tiff2ps", "tiff2ps -e -1 {in} >{out}", "tif " STRIPS,
     Expect::Accepted},
    {"Tiff2psLevel2Strips", Source::Rgb, "tiff2ps", "tiff2ps -e -2 {in} >{out}", "tif " STRIPS,
     Expect::Accepted},
    {"Tiff2psLevel3StripsGrey", Source::Grey, "tiff2ps", "tiff2ps -e -3 {in} >{out}", "tif " STRIPS,
     Expect::Accepted},
    // A compressed TIFF with horizontal differencing: its strips go into the page as they are,
    // under LZWDecode or FlateDecode with Predictor 2.
    {"Tiff2psLevel2LzwPredictor", Source::Rgb, "tiff2ps", "tiff2ps -e -2 {in} >{out}",
     "tif -compress LZW " PREDICTOR, Expect::Accepted},
    {"Tiff2psLevel3ZipPredictorGrey", Source::Grey, "tiff2ps", "tiff2ps -e -3 {in} >{out}",
     "tif -compress Zip " PREDICTOR, Expect::Accepted},
    {"Tiff2psLevel3ZipPredictorStrips", Source::Rgb, "tiff2ps", "tiff2ps -e -3 {in} >{out}",
     "tif -compress Zip " PREDICTOR " " STRIPS, Expect::Accepted},
    // cairo
    {"CairoRgb", Source::Rgb, "/usr/bin/python3", CAIRO_EPS, "pnm", Expect::Accepted},
    // Ghostscript: a PDF interpreter written in PostScript as the prolog, the page a PDF
    // content stream; the evaluator does not run it.
    {"GhostscriptEps2write", Source::Rgb, "gs", GS_EPS "-sOutputFile={out} {in}", "eps",
     Expect::Refused},
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), to);
    return text;
}

Picture turnedLeft(const Picture& p) {
    Picture t;
    t.width = p.height;
    t.height = p.width;
    t.channels = p.channels;
    for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x) {
            const size_t from = (size_t(x) * p.width + (p.width - 1 - y)) * p.channels;
            t.samples.insert(t.samples.end(), p.samples.begin() + from,
                             p.samples.begin() + from + p.channels);
        }
    return t;
}

// The source as the filter must deliver it: palette sources come back as RGB, bilevel as
// grey 0 and 255.
Picture inverted(Picture p) {
    for (uint8_t& v : p.samples)
        v = static_cast<uint8_t>(255 - v);
    return p;
}

Picture expectedOf(const ProducerCase& c, const Picture& source, const std::string& eps) {
    switch (c.compare) {
    case Compare::Source:
        return source;
    case Compare::TurnedLeft:
        return turnedLeft(source);
    case Compare::Jpeg:
        return decodeEmbeddedJpeg(eps);
    case Compare::JpegInverted:
        return inverted(decodeEmbeddedJpeg(eps));
    case Compare::Inverted:
        return inverted(source);
    }
    return {};
}

class ProducerTest : public testing::TestWithParam<ProducerCase> {
  protected:
    void SetUp() override {
        module_ = siblingtest::openSibling("libepsraster.so");
        ASSERT_NE(module_.info, nullptr) << "libepsraster.so not built";
        const ProducerCase& c = GetParam();
        if (!onPath(c.program) || !onPath("gs"))
            GTEST_SKIP() << c.program << " is not installed (scripts/setup.sh installs it)";
        if (std::string(c.program) == "/usr/bin/python3" &&
            run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-pil is not installed (scripts/setup.sh installs it)";
    }
    siblingtest::SiblingModule module_;
    siblingtest::ScratchDir scratch_;
};

TEST_P(ProducerTest, DecodesTheSourceExactlyOrRefuses) {
    const ProducerCase& c = GetParam();
    const Picture source =
        makeSource(c.source, c.wide ? kHeight : kWidth, c.wide ? kWidth : kHeight);
    const bool bilevel = c.source == Source::Bilevel;
    const std::string pnm = scratch_.path("source.pnm");
    ASSERT_TRUE(siblingtest::writeBytes(pnm, netpbmFile(source, bilevel)));
    std::string in = pnm;
    const std::string input = c.input;
    if (input == "cmyk") {
        in = scratch_.path("source.cmyk");
        ASSERT_TRUE(siblingtest::writeBytes(in, netpbmFile(source, false)));
    } else if (input.rfind("tif", 0) == 0) {
        in = scratch_.path("source.tif");
        const std::string options = input == "tif" ? "-compress none" : input.substr(4);
        ASSERT_EQ(run(IM "'" + pnm + "' " + options + " '" + in + "'"), 0);
    } else if (input == "eps") {
        in = scratch_.path("source.eps");
        ASSERT_EQ(run("pnmtops -noturn '" + pnm + "' >'" + in + "' 2>/dev/null"), 0);
    }
    const std::string eps = scratch_.path("made.eps");
    const std::string command =
        replaceAll(replaceAll(c.command, "{in}", "'" + in + "'"), "{out}", "'" + eps + "'");
    ASSERT_EQ(run(command + " 2>/dev/null"), 0) << command;

    const ProbeResult probe = siblingtest::probeFile(module_, eps);
    EXPECT_TRUE(probe.handleStillOpen);
    if (c.expect == Expect::Refused) {
        EXPECT_EQ(probe.result, RC_FAILURE);
        // The page still loads, through the PostScript sibling.
        const siblingtest::SiblingModule postscript = siblingtest::openSibling("VANTRICE.DLL");
        ASSERT_NE(postscript.info, nullptr);
        EXPECT_EQ(siblingtest::probeFile(postscript, eps).result, RC_OK);
        return;
    }
    ASSERT_EQ(probe.result, RC_OK);
    EXPECT_EQ(probe.info.format, FMT_EPS_RASTER);
    const LoadResult loaded = siblingtest::loadFile(module_, eps);
    ASSERT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(probe.info.width, loaded.bitmap.width);
    EXPECT_EQ(probe.info.height, loaded.bitmap.height);
    EXPECT_EQ(probe.info.bitsPerPixel, loaded.bitmap.bitsPerPixel);
    const Picture picture = bitmapPicture(loaded.bitmap);

    const Picture expected = expectedOf(c, source, siblingtest::readBytes(eps));
    EXPECT_TRUE(expected == picture) << "against the source: " << difference(expected, picture);
    const Picture rendered =
        renderWithGs(eps, picture.width, picture.height, picture.channels, scratch_.path("gs"));
    EXPECT_TRUE(rendered == picture) << "against gs: " << difference(rendered, picture);
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ProducerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
