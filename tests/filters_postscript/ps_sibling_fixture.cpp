// The PostScript filter module loaded for a test suite, and the checks its tests share.
#include "tests/filters_postscript/ps_sibling_fixture.h"

#include <sys/wait.h>

#include <cerrno>

namespace siblingtest {

// Checks a page by rendering it twice, once with the gs command as the reference and once through
// the loaded module's probe and load, then comparing size, layout and pixels. The module handle is
// static, so the suite's tests share it.
SiblingModule PostScriptSiblingTest::module_;

bool noChildLeft() {
    // With WNOHANG, a running child gives 0 and an exited one its pid, so only -1 with ECHILD
    // proves there are none.
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

void PostScriptSiblingTest::expectRendersLikeGs(const std::string& path, const GsRendering& how) {
    SCOPED_TRACE(path + " at " +
                 (how.fitWidth > 0 ? std::to_string(how.fitWidth) + " pixels wide"
                                   : std::to_string(how.dpi) + " dpi") +
                 ", alpha bits " + std::to_string(how.alphaBits) +
                 (how.transparent ? ", transparent" : ""));
    PageImage expected;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(
        renderWithGs(path, how, dir_.path(how.transparent ? "gs.png" : "gs.ppm"), &expected));
    LoadOptions options = loadOptionsFor(how);
    const int32_t bits = how.transparent ? 32 : 24;

    // Taken before the probe so that the final comparison covers both probe and load, once the
    // bitmap is freed.
    const HeldResources before = heldResources();
    const ProbeResult probe = probeFile(module_, path, &options);
    ASSERT_EQ(probe.result, RC_OK);
    EXPECT_TRUE(probe.handleStillOpen);
    EXPECT_EQ(probe.info.format, FMT_POSTSCRIPT);
    EXPECT_EQ(probe.info.bitsPerPixel, bits);
    EXPECT_EQ(probe.info.width, expected.width);
    EXPECT_EQ(probe.info.height, expected.height);

    LoadControls controls;
    controls.options = &options;
    LoadResult loaded = loadFile(module_, path, controls);
    ASSERT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, bits);
    EXPECT_EQ(kernelSampleLayoutOf(&loaded.bitmap),
              how.transparent ? BITMAP_LAYOUT_RGBA : BITMAP_LAYOUT_RGB);
    EXPECT_EQ(loaded.bitmap.viewPerspective, VIEW_TOP_DOWN);
    EXPECT_EQ(pageDifference(bitmapPage(loaded.bitmap), expected), "");
    ASSERT_EQ(loaded.flags.size(), size_t(expected.height));
    // 15 is 7 | 11: a one-row page's single entry carries the bits of both first and last row.
    EXPECT_EQ(loaded.flags.front(), expected.height == 1 ? 15u : 7u);
    EXPECT_EQ(loaded.flags.back(), expected.height == 1 ? 15u : 11u);
    kernelFreeBitmap(&loaded.bitmap);
    EXPECT_EQ(heldResources(), before);
}

} // namespace siblingtest
