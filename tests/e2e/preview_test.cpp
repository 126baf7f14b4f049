// The preview of each made DOS EPS file, loaded with the PostScript skipped, equals pixel for
// pixel the preview as others read it: the TIFF that epstool extracts, decoded by libtiff's
// RGBA reader and by netpbm's tifftopnm; the bitmap inside the metafile that epstool
// extracts, decoded by the test. The filter chain in this process and the tool both load it.
#include <utility>

#include "tests/e2e/makers.h"
#include "tests/e2e/metafile_bitmap.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

class PreviewTest : public MadeFileTest {};

TEST_P(PreviewTest, LoadsThePreviewPixelForPixel) {
    const MakerCase& c = GetParam();
    const std::string extracted = path("preview");
    const ProgramRun extract = tool({"epstool", "--quiet", "--extract-preview", made_, extracted});
    ASSERT_EQ(extract.exitCode, 0) << describe(extract);

    std::vector<std::pair<std::string, Image>> references;
    if (c.previewFormat == FMT_EPS_TIFF_PREVIEW) {
        references.emplace_back("libtiff", decodeTiffWithLibtiff(extracted));
        if (onPath("tifftopnm")) {
            const ProgramRun decoded = tool({"tifftopnm", extracted});
            ASSERT_EQ(decoded.exitCode, 0) << describe(decoded);
            references.emplace_back("tifftopnm", decodePnm(decoded.out));
        }
    } else {
        Image bitmap;
        std::string error;
        ASSERT_TRUE(firstMetafileBitmap(readFile(extracted), &bitmap, &error)) << error;
        references.emplace_back("the metafile's bitmap", bitmap);
    }
    for (const auto& [name, reference] : references)
        ASSERT_GT(reference.width, 0) << name << " did not decode the preview";

    const ChainLoad loaded = loadWithChain(made_, LOADOPT_SKIP_POSTSCRIPT);
    ASSERT_EQ(loaded.probeResult, RC_OK);
    EXPECT_EQ(loaded.filter, "libepsfilter.so");
    EXPECT_EQ(loaded.info.format, c.previewFormat);
    EXPECT_EQ(loaded.info.width, references.front().second.width);
    EXPECT_EQ(loaded.info.height, references.front().second.height);
    ASSERT_EQ(loaded.loadResult, RC_OK);
    ASSERT_EQ(loaded.conversionError, "");
    for (const auto& [name, reference] : references)
        EXPECT_EQ(firstDifference(loaded.image, reference), "") << "against " << name;
    EXPECT_TRUE(nothingHeld());

    const std::string written = path("tool.ppm");
    const ProgramRun load = epsfilter({"load", "--skip-postscript", made_, written});
    ASSERT_EQ(load.exitCode, 0) << describe(load);
    EXPECT_EQ(firstDifference(decodePnm(readFile(written)), references.front().second), "");
    EXPECT_TRUE(nothingHeld());
}

INSTANTIATE_TEST_SUITE_P(MadeByOthers, PreviewTest,
                         testing::ValuesIn(kMakerCases, kMakerCases + kMakerCaseCount),
                         [](const testing::TestParamInfo<MakerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
