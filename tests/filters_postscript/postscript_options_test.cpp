// The load options that change the page: anti-aliasing, a transparent background and a target
// size. Each page is compared with the gs command's page for the same settings.
#include "tests/filters_postscript/ps_sibling_fixture.h"

namespace siblingtest {
namespace {

// Text, a curve and a thin line: what anti-aliasing changes most.
const std::string kDrawing =
    epsProgram("%%BoundingBox: 0 0 160 90\n%%EndComments\n",
               "0.8 0.1 0.1 setrgbcolor 80 45 30 0 360 arc fill\n"
               "0 0 0.6 setrgbcolor 0.4 setlinewidth 5 5 moveto 155 85 lineto stroke\n"
               "0 setgray /Times-Roman findfont 10 scalefont setfont 8 70 moveto "
               "(Hamburgefonstiv AVA) show showpage\n");

TEST_F(PostScriptSiblingTest, AntiAliasesAsTheGsCommandWithTheSameAlphaBits) {
    const std::string path = writeProgram("drawing.eps", kDrawing);
    for (int32_t alphaBits : {1, 2, 4}) {
        for (int32_t dpi : {72, 150}) {
            GsRendering how;
            how.dpi = dpi;
            how.alphaBits = alphaBits;
            expectRendersLikeGs(path, how);
        }
    }
    // Zeroed options anti-alias: the default page has grey levels that the aliased one lacks.
    LoadResult smooth = loadFile(module_, path);
    LoadResult aliased = loadWith(path, optionWith(&LoadOptions::alphaBits, 1));
    ASSERT_EQ(smooth.result, RC_OK);
    ASSERT_EQ(aliased.result, RC_OK);
    EXPECT_NE(pageDifference(bitmapPage(smooth.bitmap), bitmapPage(aliased.bitmap)), "");
}

// A transparent page is pngalpha's page: pixels nothing touched have alpha 0, pixels drawn over
// 255, and the edges of the anti-aliased disc lie in between. At 1200 dpi the page (16 MB) is
// above the size that the interpreter would otherwise draw in bands through temporary files.
TEST_F(PostScriptSiblingTest, LeavesTheBackgroundTransparentWhenAsked) {
    const std::string path = writeProgram("drawing.eps", kDrawing);
    for (int32_t dpi : {72, 96, 300, 1200}) {
        GsRendering how;
        how.dpi = dpi;
        how.transparent = true;
        expectRendersLikeGs(path, how);
    }
    LoadResult loaded = loadWith(path, optionWith(&LoadOptions::transparent, 1));
    ASSERT_EQ(loaded.result, RC_OK);
    const PageImage page = bitmapPage(loaded.bitmap);
    const auto alphaAt = [&](int32_t x, int32_t y) {
        return page.samples[(size_t(y) * page.width + x) * 4 + 3];
    };
    EXPECT_EQ(alphaAt(0, 0), 0);                              // untouched corner
    EXPECT_EQ(alphaAt(page.width - 1, page.height - 1), 0);   // under no drawing either
    EXPECT_EQ(alphaAt(page.width / 2, page.height / 2), 255); // the disc's centre
    size_t partial = 0;
    for (size_t i = 3; i < page.samples.size(); i += 4)
        partial += page.samples[i] > 0 && page.samples[i] < 255 ? 1 : 0;
    EXPECT_GT(partial, 0u);
}

// A target width or height gives exactly that size; one of them keeps the aspect ratio at one
// resolution for both axes, which for a 160 x 90 point page and a width of 320 is 144 dpi: the
// gs command's page at 144 dpi. Both together stretch the page to fill them.
TEST_F(PostScriptSiblingTest, FitsTheTargetSize) {
    const std::string path = writeProgram("drawing.eps", kDrawing);
    struct Case {
        int32_t width;
        int32_t height;
        int32_t expectedWidth;
        int32_t expectedHeight;
    };
    const Case cases[] = {{320, 0, 320, 180},
                          {0, 45, 80, 45},
                          {0, 100, 178, 100},
                          {500, 100, 500, 100},
                          {7, 0, 7, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        LoadOptions options{};
        options.targetWidth = c.width;
        options.targetHeight = c.height;
        const ProbeResult probe = probeFile(module_, path, &options);
        ASSERT_EQ(probe.result, RC_OK);
        EXPECT_EQ(probe.info.width, c.expectedWidth);
        EXPECT_EQ(probe.info.height, c.expectedHeight);
        LoadResult loaded = loadWith(path, options);
        ASSERT_EQ(loaded.result, RC_OK);
        EXPECT_EQ(loaded.bitmap.width, c.expectedWidth);
        EXPECT_EQ(loaded.bitmap.height, c.expectedHeight);
    }
    LoadResult fitted = loadWith(path, optionWith(&LoadOptions::targetWidth, 320));
    ASSERT_EQ(fitted.result, RC_OK);
    GsRendering how;
    how.dpi = 144;
    PageImage expected;
    ASSERT_TRUE(renderWithGs(path, how, dir_.path("gs.ppm"), &expected));
    EXPECT_EQ(pageDifference(bitmapPage(fitted.bitmap), expected), "");
}

// The interpreter does not start below 1.6 dpi (its default halftone screen is refused), so a
// page asked for below 2 dpi is drawn at 72 dpi scaled to its pixels: the gs command's page
// fitted to a device of that size. Both boxes have the proportions of their pixels, so the fit
// is the same scale; -r 1 on the 8 x 6 inch page is the width of 8.
TEST_F(PostScriptSiblingTest, DrawsPagesBelowTheLowestResolutionScaledToTheirSize) {
    const std::string drawing =
        "0.8 0.1 0.1 setrgbcolor 0 0 288 432 rectfill\n"
        "0 0 0.6 setrgbcolor 360 216 120 0 360 arc fill\n"
        "0 setgray 20 setlinewidth 0 0 moveto 576 432 lineto stroke\n"
        "/Helvetica findfont 200 scalefont setfont 300 20 moveto (Ag) show\n"
        "showpage\n";
    const std::string small = writeProgram(
        "small.eps", epsProgram("%%BoundingBox: 0 0 576 432\n%%EndComments\n", drawing));
    const std::string large =
        writeProgram("large.eps", epsProgram("%%BoundingBox: 0 0 57600 43200\n%%EndComments\n",
                                             "100 100 scale\n" + drawing));
    struct Case {
        const std::string& path;
        int32_t width; // the filter's target width; 0 for -r 1
        int32_t fitWidth;
        int32_t fitHeight;
        int32_t alphaBits;
        bool transparent;
    };
    const Case cases[] = {
        {small, 8, 8, 6, 4, false},   {small, 8, 8, 6, 1, false}, {small, 8, 8, 6, 4, true},
        {small, 0, 8, 6, 4, false},   {small, 0, 8, 6, 4, true},  {large, 40, 40, 30, 4, false},
        {large, 40, 40, 30, 1, true}, {large, 4, 4, 3, 4, false},
    };
    for (const Case& c : cases) {
        GsRendering how;
        how.alphaBits = c.alphaBits;
        how.transparent = c.transparent;
        how.fitWidth = c.fitWidth;
        how.fitHeight = c.fitHeight;
        LoadOptions options = loadOptionsFor(how);
        options.targetWidth = c.width;
        if (c.width == 0)
            options.resolution = 1;
        SCOPED_TRACE(
            c.path + (c.width == 0 ? " at 1 dpi" : " " + std::to_string(c.width) + " wide") +
            ", alpha bits " + std::to_string(c.alphaBits) + (c.transparent ? ", transparent" : ""));
        PageImage expected;
        ASSERT_TRUE(
            renderWithGs(c.path, how, dir_.path(c.transparent ? "gs.png" : "gs.ppm"), &expected));
        ASSERT_EQ(expected.width, c.fitWidth);
        const ProbeResult probe = probeFile(module_, c.path, &options);
        ASSERT_EQ(probe.result, RC_OK);
        EXPECT_EQ(probe.info.width, expected.width);
        EXPECT_EQ(probe.info.height, expected.height);
        LoadResult loaded = loadWith(c.path, options);
        char note[KERNEL_NOTE_CHARS] = "";
        if (loaded.result != RC_OK)
            kernelFailureNote(note, sizeof note);
        ASSERT_EQ(loaded.result, RC_OK) << note;
        EXPECT_EQ(pageDifference(bitmapPage(loaded.bitmap), expected), "");
    }
}

} // namespace
} // namespace siblingtest
