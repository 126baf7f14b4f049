// epsfilter info: the record of a file the tool wrote, as text and as JSON, and the report on
// files no filter accepts.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

class ToolInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(dir.path("in.pgm"), greyPicture(61, 5));
        const ToolRun save = runTool({"save", dir.path("in.pgm"), eps});
        ASSERT_EQ(save.status, 0) << save.err;
        writeBytes(notes, "just some text that is no picture at all\n");
    }
    ScratchDir dir;
    const std::string eps = dir.path("picture.eps");
    const std::string notes = dir.path("notes.txt");
};

TEST_F(ToolInfo, TextShowsResultFilterAndRecord) {
    const ToolRun run = runTool({"info", eps});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, eps + ": RC_OK (1), filter libepsfilter.so, path native\n"
                             "  format 16 (FMT_EPS_HEXIMAGE), width 61, height 5, bitsPerPixel 8, "
                             "imageSize 320, compression \"None\"\n");
}

TEST_F(ToolInfo, JsonGivesOneObjectPerFileAndReportsTheRefusedOne) {
    const ToolRun run = runTool({"info", "--json", eps, notes});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"file\": \"" + eps +
                           "\", \"result\": 1, \"filter\": \"libepsfilter.so\", \"path\": "
                           "\"native\", \"reader\": \"libepsfilter.so\", \"format\": 16, "
                           "\"width\": 61, \"height\": 5, \"bitsPerPixel\": 8, \"imageSize\": "
                           "320, \"compression\": \"None\"}\n"
                           "{\"file\": \"" +
                           notes +
                           "\", \"result\": 0, \"filter\": null, \"path\": null, \"reader\": "
                           "null, \"format\": 0, \"width\": 0, "
                           "\"height\": 0, \"bitsPerPixel\": 0, \"imageSize\": 0, "
                           "\"compression\": \"\"}\n");
    // One error line, for the refused file only.
    EXPECT_EQ(run.err, "epsfilter: " + notes +
                           ": RC_FAILURE (0): the file is not recognised, or a sibling filter "
                           "refused it or is not available\n");
}

TEST_F(ToolInfo, JsonEscapesFileNames) {
    const std::string odd = dir.path("a \"quoted\"\\name\t.eps");
    writeBytes(odd, readBytes(eps));
    const ToolRun run = runTool({"info", "--json", odd});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"file\": \"" + dir.path("a \\\"quoted\\\"\\\\name\\t.eps") + "\""),
              std::string::npos)
        << run.out;
}

TEST_F(ToolInfo, ShowsWhatARefusingProbeAlreadyWrote) {
    // The width is read before the bits per sample turn out to be an unknown name.
    const std::string text = dir.path("partial.eps");
    writeBytes(text,
               "%!PS-Adobe-3.0 EPSF-3.0\r\n"
               "%%BoundingBox: 0 0 40 30\r\n"
               "40 30 bits [40 0 0 -30 0 30] {currentfile picstr readhexstring pop} image\r\n");
    // The EPS module alone: a PostScript rasteriser would take the file as a page.
    const ToolRun run = runTool({"--filters", epsModuleAlone(dir), "info", "--json", text});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"result\": 0, \"filter\": null, \"path\": null, \"reader\": null, "
                           "\"format\": 0, \"width\": 40, "
                           "\"height\": 30, \"bitsPerPixel\": 0"),
              std::string::npos)
        << run.out;
}

} // namespace
} // namespace clitest
