// A DOS EPS binary file whose sections need sibling filters that the filter directory lacks:
// the error line says so, naming the siblings in the order the EPS module would ask them. One
// whose sibling is there but cannot read its preview is not blamed on a missing sibling.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

TEST(ToolSiblings, MissingSiblingsAreNamed) {
    ScratchDir dir;
    const std::string modules = epsModuleAlone(dir);

    writeTiff(dir.path("preview.tif"), greyPicture(4, 4), PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    const std::string tiff = readBytes(dir.path("preview.tif"));
    const std::string postScript =
        "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 4 4\r\n0 0 4 4 rectfill\r\nshowpage\r\n";
    writeBytes(dir.path("ps-tiff.eps"), dosEps(postScript, tiff, true));
    writeBytes(dir.path("wmf.eps"), dosEps("", std::string(64, '\x01'), false));

    struct {
        std::vector<std::string> args;
        std::string named;    // what the line names
        const char* notNamed; // a sibling it must not name
    } cases[] = {
        {{"info", dir.path("ps-tiff.eps")},
         "VANTRICE.DLL (not in the filter directory), QUELLOR.DLL (not in the filter directory)",
         "DRUMBEY"},
        {{"info", "--skip-postscript", dir.path("ps-tiff.eps")},
         "QUELLOR.DLL (not in the filter directory)",
         "VANTRICE"},
        {{"load", dir.path("ps-tiff.eps"), dir.path("out.png")},
         "VANTRICE.DLL (not in the filter directory), QUELLOR.DLL",
         "DRUMBEY"},
        {{"info", dir.path("wmf.eps")}, "DRUMBEY.DLL (not in the filter directory)", "QUELLOR"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--filters", modules};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("sibling filter not available: " + c.named), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(c.notNamed), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.png")));
    }

    // A plain text file that no filter takes is not blamed on siblings.
    writeBytes(dir.path("notes.txt"), "nothing\n");
    const ToolRun plain = runTool({"--filters", modules, "info", dir.path("notes.txt")});
    EXPECT_EQ(plain.err.find("sibling filter not available"), std::string::npos) << plain.err;
}

TEST(ToolSiblings, ADamagedPreviewIsNamedAndNotBlamedOnItsSibling) {
    ScratchDir dir;
    const std::string postScript =
        "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 4 4\r\n0 0 4 4 rectfill\r\nshowpage\r\n";
    const std::string damaged = std::string("II*\0\x08\0\0\0", 8) + std::string(140, 'g');
    writeBytes(dir.path("bad-tiff.eps"), dosEps(postScript, damaged, true));
    const std::string preview = "its TIFF preview (148 bytes at " +
                                std::to_string(30 + postScript.size()) +
                                ") is damaged or in a layout QUELLOR.DLL cannot read";
    struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"info", "--skip-postscript", dir.path("bad-tiff.eps")}, preview},
        {{"load", "--skip-postscript", dir.path("bad-tiff.eps"), dir.path("out.png")}, preview},
        {{"load", "--no-postscript", dir.path("bad-tiff.eps"), dir.path("out.png")},
         preview + "; needs PostScript rendering (without --no-postscript)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "epsfilter: " + dir.path("bad-tiff.eps") + ": " + c.line + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.png")));
    }
}

} // namespace
} // namespace clitest
