// Pages that real producers make at test time, a vector plot (gnuplot), a text page (groff,
// made EPS by ps2epsi) and a raster picture (ImageMagick's eps2 coder), rendered by the filter
// equal the gs command's pages for the same settings: every pixel, at 72, 96, 150 and 300 dpi,
// with and without anti-aliasing, and transparent as the pngalpha device draws them.
#include <unistd.h>

#include "tests/filters_postscript/ps_sibling_fixture.h"

namespace siblingtest {
namespace {

struct Producer {
    const char* name;
    const char* program; // what must be installed
    // The shell command that makes "page.eps" in the directory it runs in.
    const char* command;
};

void PrintTo(const Producer& producer, std::ostream* out) {
    *out << producer.name;
}

const Producer kProducers[] = {
    {"GnuplotVector", "gnuplot",
     "printf 'set terminal postscript eps color solid \"Helvetica\" 12 size 5in,3.5in\\n"
     "set output \"page.eps\"\\nset samples 200\\nset title \"sin(x) and cos(x)\"\\n"
     "plot [-6:6] sin(x) with filledcurves y1=0 title \"sin\", cos(x)*0.8 with lines lw 2 "
     "title \"cos\"\\n' | gnuplot"},
    {"GroffText", "groff",
     "printf '.ps 10\\n.vs 12\\nThe quick brown fox jumps over the lazy dog: AVAVA, fi, fl, "
     "0123456789.\\n.br\\n.ft I\\nHamburgefonstiv in Times Italic.\\n.br\\n.ft B\\nBold "
     "crossbars: HHH EEE AAA.\\n' | groff -Tps > text.ps && ps2epsi text.ps page.eps"},
    {"ImageMagickRaster", "convert-im6.q16",
     "printf 'P3 6 4 255\\n255 0 0  0 255 0  0 0 255  255 255 0  0 255 255  255 0 255\\n"
     "10 20 30  40 50 60  70 80 90  100 110 120  130 140 150  160 170 180\\n"
     "0 0 0  255 255 255  128 128 128  64 64 64  192 192 192  32 96 160\\n"
     "200 100 0  0 100 200  100 200 0  50 50 150  150 50 50  50 150 50\\n' > small.ppm && "
     "convert-im6.q16 small.ppm -filter point -resize 320x240! photo.ppm && "
     "convert-im6.q16 photo.ppm eps2:page.eps"},
};

class ProducerPageTest : public PostScriptSiblingTest,
                         public ::testing::WithParamInterface<Producer> {
  protected:
    void SetUp() override {
        PostScriptSiblingTest::SetUp();
        const Producer& producer = GetParam();
        if (runCommand(std::string("command -v ") + producer.program + " >/dev/null") != 0)
            GTEST_SKIP() << producer.program << " is not installed (scripts/setup.sh installs it)";
        ASSERT_EQ(
            runCommand("cd " + dir_.path("") + " && " + producer.command + " >/dev/null 2>&1"), 0);
        page_ = dir_.path("page.eps");
    }
    std::string page_;
};

TEST_P(ProducerPageTest, EqualsTheGsCommandAtEveryResolutionAndAntiAliasing) {
    for (int32_t dpi : {72, 96, 150, 300}) {
        for (int32_t alphaBits : {1, 4}) {
            GsRendering how;
            how.dpi = dpi;
            how.alphaBits = alphaBits;
            expectRendersLikeGs(page_, how);
        }
    }
}

TEST_P(ProducerPageTest, EqualsThePngalphaDeviceWhenTransparent) {
    for (int32_t dpi : {96, 300}) {
        GsRendering how;
        how.dpi = dpi;
        how.transparent = true;
        expectRendersLikeGs(page_, how);
    }
}

INSTANTIATE_TEST_SUITE_P(MadeAtTestTime, ProducerPageTest, ::testing::ValuesIn(kProducers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace siblingtest
