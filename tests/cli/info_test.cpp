// epsfilter info: the record of a file the tool wrote, as text and as JSON, and the report on
// files no filter accepts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Each test asks info about an EPS that SetUp has just had the tool save from a 61 x 5 grey
// picture, or about a variant written beside it. The text and JSON records are compared whole, so
// a change in wording, in a key or in a value shows up here. A plain text file stands for the
// input that is refused.
class ToolInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(dir.path("in.pgm"), greyPicture(61, 5));
        const ToolRun save = runTool({"save", dir.path("in.pgm"), eps});
        ASSERT_EQ(save.status, 0) << save.err;
        writeBytes(notes, "just some text that is no picture at all\n");
    }
    // Has to be declared before the two paths below: members are initialised in order of
    // declaration, and both call it.
    ScratchDir dir;
    const std::string eps = dir.path("picture.eps");
    const std::string notes = dir.path("notes.txt");
};

TEST_F(ToolInfo, TextShowsResultFilterRecordAndComments) {
    const ToolRun run = runTool({"info", eps});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The imageSize of 320 is five rows of 61 one-byte pixels, each row padded to 64 bytes.
    EXPECT_EQ(run.out, eps + ": RC_OK (1), filter libepsfilter.so, path native\n"
                             "  format 16 (FMT_EPS_HEXIMAGE), width 61, height 5, bitsPerPixel 8, "
                             "imageSize 320, compression \"None\"\n"
                             "  colour: grey\n"
                             "  header: %!PS-Adobe-3.0 EPSF-3.0\n"
                             "  BoundingBox: 0 0 45 3\n");
}

TEST_F(ToolInfo, JsonGivesOneObjectPerFileAndTheReasonOfTheRefusedOne) {
    const ToolRun run = runTool({"info", "--json", eps, notes});
    // One refused file makes the whole run fail, yet the accepted file's record is still printed.
    EXPECT_EQ(run.status, 1);
    // Each record takes one line, so the first line break separates the two objects.
    const size_t end = run.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    const nlohmann::json accepted = nlohmann::json::parse(run.out.substr(0, end));
    const nlohmann::json refused = nlohmann::json::parse(run.out.substr(end + 1));
    nlohmann::json expected = nlohmann::json::parse(R"({
        "result": 1, "filter": "libepsfilter.so", "path": "native", "reader": "libepsfilter.so",
        "format": 16, "width": 61, "height": 5,
        "bitsPerPixel": 8, "imageSize": 320, "compression": "None", "colour": "grey",
        "header": "%!PS-Adobe-3.0 EPSF-3.0", "psVersion": "3.0", "epsfVersion": "3.0",
        "boundingBox": [0, 0, 45, 3], "hiResBoundingBox": null, "creator": null, "title": null,
        "creationDate": null, "languageLevel": null, "pages": null, "preview": null,
        "sections": null, "error": null})");
    // The path differs from run to run and is added here. The objects are then compared whole, so
    // an additional key fails the test just as a missing one does.
    expected["file"] = eps;
    EXPECT_EQ(accepted, expected);
    const std::string reason =
        "RC_FAILURE (0): the file is not recognised, or a sibling filter refused it or is not "
        "available";
    EXPECT_EQ(refused["file"], notes);
    EXPECT_EQ(refused["result"], 0);
    EXPECT_EQ(refused["filter"], nullptr);
    EXPECT_EQ(refused["path"], nullptr);
    EXPECT_EQ(refused["header"], nullptr);
    EXPECT_EQ(refused["error"], reason);
    // One error line, for the refused file only, with the same reason.
    EXPECT_EQ(run.err, "epsfilter: " + notes + ": " + reason + "\n");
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
    // Where the bit depth belongs stands the name bits, after 40 and 30 have been read. The record
    // therefore keeps width 40 and height 30 beside result 0 and bitsPerPixel 0.
    writeBytes(text,
               "%!PS-Adobe-3.0 EPSF-3.0\r\n"
               "%%BoundingBox: 0 0 40 30\r\n"
               "40 30 bits [40 0 0 -30 0 30] {currentfile picstr readhexstring pop} image\r\n");
    // The EPS module alone: a PostScript rasteriser would take the file as a page.
    const ToolRun run = runTool({"--filters", epsModuleAlone(dir), "info", "--json", text});
    EXPECT_EQ(run.status, 1);
    // A search in the raw text also pins the order of the keys.
    EXPECT_NE(run.out.find("\"result\": 0, \"filter\": null, \"path\": null, \"reader\": null, "
                           "\"format\": 0, \"width\": 40, "
                           "\"height\": 30, \"bitsPerPixel\": 0"),
              std::string::npos)
        << run.out;
}

} // namespace
} // namespace clitest
