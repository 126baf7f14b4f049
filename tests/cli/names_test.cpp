// Names that are not UTF-8, beside their namesakes with U+FFFD in place of the bad byte: the
// tool reads, writes and probes exactly the file it is given, and the EPS module finds its
// siblings and makes its temporary copy in directories with such names.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

constexpr const char* kBad = "\xFF";                 // never part of UTF-8
constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD, what the byte used to become

TEST(ToolNames, EachCommandReachesTheFileItIsGivenNotItsNamesake) {
    ScratchDir dir;
    const Picture picture = greyPicture(20, 4);
    writePnm(dir.path(std::string("in") + kBad + ".pgm"), picture);
    writePnm(dir.path(std::string("in") + kReplacement + ".pgm"), greyPicture(7, 3));
    const std::string output = dir.path(std::string("out") + kBad + ".eps");
    const std::string namesake = dir.path(std::string("out") + kReplacement + ".eps");
    writeBytes(namesake, "kept");

    ToolRun run = runTool({"save", dir.path(std::string("in") + kBad + ".pgm"), output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(output), writerOutput(picture, dir.path("reference.eps")));
    EXPECT_EQ(readBytes(namesake), "kept");

    run = runTool({"info", output, namesake});
    EXPECT_EQ(run.status, 1); // the namesake holds no picture
    EXPECT_NE(run.out.find("20"), std::string::npos) << run.out;

    const std::string back = dir.path(std::string("back") + kBad + ".pgm");
    run = runTool({"load", output, back});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readPnm(back).samples, std::string(picture.samples.begin(), picture.samples.end()));
    EXPECT_FALSE(std::filesystem::exists(dir.path(std::string("back") + kReplacement + ".pgm")));

    // JSON shows the name as UTF-8.
    run = runTool({"info", "--json", output});
    EXPECT_EQ(run.out.find(kBad), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("out") + kReplacement + ".eps"), std::string::npos)
        << run.out;
}

TEST(ToolNames, ModulesAndTemporaryDirectoryWithNamesThatAreNotUtf8) {
    // The modules in a directory whose name is not UTF-8 (the EPS module loads its siblings
    // from its own directory), and TMPDIR such a directory too (the module copies a DOS EPS
    // file's PostScript section there for the PostScript sibling).
    ScratchDir dir;
    const std::string modules = dir.path(std::string("modules") + kBad);
    std::filesystem::copy(EPS_FILTER_DIR, modules);
    const std::string temporary = dir.path(std::string("tmp") + kBad);
    std::filesystem::create_directory(temporary);

    writePnm(dir.path("in.pgm"), greyPicture(16, 8));
    ASSERT_EQ(runTool({"save", dir.path("in.pgm"), dir.path("text.eps")}).status, 0);
    // The text EPS as the PostScript section of a DOS EPS file with no preview.
    writeBytes(dir.path("dos.eps"), dosEps(readBytes(dir.path("text.eps")), "", false));

    ToolStreams streams;
    streams.environment = {"TMPDIR=" + temporary};
    const ToolRun run =
        runTool({"--filters", modules, "load", dir.path("dos.eps"), dir.path("out.ppm")}, streams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readPnm(dir.path("out.ppm")).width, 16);
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the temporary copy was left";
    EXPECT_FALSE(std::filesystem::exists(dir.path(std::string("tmp") + kReplacement)));
}

} // namespace
} // namespace clitest
