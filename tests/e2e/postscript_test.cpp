// The PostScript section of each made DOS EPS file, loaded at the default 96 dpi, equals pixel
// for pixel what the gs command renders from the section that epstool extracts, with the
// PostScript filter's device settings. The filter chain in this process and the tool both
// load it; the temporary copy of the section is made in TMPDIR and removed.
#include "tests/e2e/makers.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

class PostScriptTest : public MadeFileTest {};

TEST_P(PostScriptTest, RendersTheSectionAsTheGsCommandDoes) {
    const std::string section = path("section.eps");
    const ProgramRun extract = tool({"epstool", "--quiet", "--extract-postscript", made_, section});
    ASSERT_EQ(extract.exitCode, 0) << describe(extract);
    const std::string rendered = path("gs.ppm");
    const ProgramRun gs = tool(gsCommand(section, rendered));
    ASSERT_EQ(gs.exitCode, 0) << describe(gs);
    const Image reference = decodePnm(readFile(rendered));
    ASSERT_GT(reference.width, 0) << "gs wrote no page";

    // The section goes through a temporary file of its own, which is gone afterwards.
    DirectoryWatch watch(moduleTmp());
    const ChainLoad loaded = loadWithChain(made_, 0);
    int created = 0;
    int deleted = 0;
    ASSERT_TRUE(watch.poll(&created, &deleted));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(loaded.probeResult, RC_OK);
    EXPECT_EQ(loaded.filter, "libepsfilter.so");
    EXPECT_EQ(loaded.info.format, FMT_EPS_POSTSCRIPT);
    EXPECT_EQ(loaded.info.width, reference.width);
    EXPECT_EQ(loaded.info.height, reference.height);
    ASSERT_EQ(loaded.loadResult, RC_OK);
    ASSERT_EQ(loaded.conversionError, "");
    EXPECT_EQ(firstDifference(loaded.image, reference), "");
    EXPECT_TRUE(nothingHeld());

    const std::string written = path("tool.ppm");
    const ProgramRun load = epsfilter({"load", made_, written});
    ASSERT_EQ(load.exitCode, 0) << describe(load);
    EXPECT_EQ(firstDifference(decodePnm(readFile(written)), reference), "");
    EXPECT_TRUE(nothingHeld());
}

INSTANTIATE_TEST_SUITE_P(MadeByOthers, PostScriptTest,
                         testing::ValuesIn(kMakerCases, kMakerCases + kMakerCaseCount),
                         [](const testing::TestParamInfo<MakerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
