// Batches: many files with -o DIR give the same bytes whatever the number of workers, the
// failures one per line in the inputs' order and a summary; names that collide are numbered,
// an input is never overwritten, the directory is made; progress only on a terminal.
#include <gtest/gtest.h>

#include <map>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = readBytes(entry.path().string());
    return files;
}

// Standard error without the summary's time, which differs from run to run.
std::string withoutTime(const std::string& err) {
    const size_t semicolon = err.rfind("; ");
    return semicolon == std::string::npos ? err : err.substr(0, semicolon);
}

class Batch : public ::testing::Test {
  protected:
    // 200 pictures of three kinds and sizes, two of them sharing a name from another folder,
    // and three files that are no picture.
    void SetUp() override {
        std::filesystem::create_directories(dir.path("in/more"));
        for (int i = 0; i < 200; ++i) {
            const std::string stem =
                dir.path(i < 2 ? "in/more/p" : "in/p") + std::to_string(i % 198);
            const int width = 17 + i % 23;
            const int height = 3 + i % 5;
            if (i % 3 == 0)
                writePnm(stem + ".pgm", greyPicture(width, height));
            else if (i % 3 == 1)
                writePnm(stem + ".ppm", colourPicture(width, height));
            else
                writePng(stem + ".png", colourPicture(width, height));
        }
        for (const char* bad : {"in/bad1.pgm", "in/bad2.png", "in/bad3.tif"})
            writeBytes(dir.path(bad), "not a picture");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("in"))) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path().string());
        }
        std::sort(inputs.begin(), inputs.end());
    }

    ToolRun batch(const char* command, const std::vector<std::string>& files,
                  const std::string& out, const char* jobs) {
        std::vector<std::string> args{command};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"-o", out, "-j", jobs});
        return runTool(args);
    }

    ScratchDir dir;
    std::vector<std::string> inputs;
};

TEST_F(Batch, OneAndEightWorkersWriteTheSameFilesAndReportTheSame) {
    ASSERT_EQ(inputs.size(), 203u);
    const ToolRun one = batch("save", inputs, dir.path("eps1"), "1");
    const ToolRun eight = batch("save", inputs, dir.path("eps8/new"), "8");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.status, 1);
    const auto eps1 = contentsOf(dir.path("eps1"));
    EXPECT_EQ(eps1.size(), 200u);
    EXPECT_TRUE(eps1 == contentsOf(dir.path("eps8/new"))) << "the outputs differ";
    // The same bytes as one save of the same file.
    ASSERT_EQ(runTool({"save", dir.path("in/p4.ppm"), dir.path("single.eps")}).status, 0);
    EXPECT_TRUE(eps1.at("p4.eps") == readBytes(dir.path("single.eps")));

    // The two p0 and p1 of in/more come after in/bad*.* and before in/p*: they keep their names
    // and in/p0.*, in/p1.* are numbered.
    const std::string expected =
        "epsfilter: " + dir.path("in/p0.pgm") + ": output named " + dir.path("eps1") +
        "/p0-2.eps (p0.eps is the output of an earlier input with the same name)\n"
        "epsfilter: " +
        dir.path("in/p1.ppm") + ": output named " + dir.path("eps1") +
        "/p1-2.eps (p1.eps is the output of an earlier input with the same name)\n"
        "epsfilter: " +
        dir.path("in/bad1.pgm") + ": unknown input type (expected PNG, TIFF, PBM, PGM, PPM or PAM)\n" +
        "epsfilter: " + dir.path("in/bad2.png") + ": ";
    EXPECT_EQ(one.err.substr(0, expected.size()), expected) << one.err;
    const std::string summary = "epsfilter: 203 files: 200 written to " + dir.path("eps1") +
                                ", 3 failed, 2 named with a number";
    EXPECT_EQ(withoutTime(one.err).substr(withoutTime(one.err).rfind('\n') + 1), summary);
    EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 2 + 3 + 1) << one.err;
    std::string eightErr = eight.err;
    for (size_t at; (at = eightErr.find(dir.path("eps8/new"))) != std::string::npos;)
        eightErr.replace(at, dir.path("eps8/new").size(), dir.path("eps1"));
    EXPECT_EQ(withoutTime(eightErr), withoutTime(one.err));
    EXPECT_EQ(one.err.find('\r'), std::string::npos) << "progress without a terminal";

    // And back: the 200 EPS files to PNG, at one and eight workers.
    std::vector<std::string> eps;
    for (const auto& [name, bytes] : eps1)
        eps.push_back(dir.path("eps1/" + name));
    const ToolRun back1 = batch("load", eps, dir.path("png1"), "1");
    const ToolRun back8 = batch("load", eps, dir.path("png8"), "8");
    EXPECT_EQ(back1.status, 0) << back1.err;
    EXPECT_EQ(back8.status, 0) << back8.err;
    EXPECT_EQ(withoutTime(back1.err), "epsfilter: 200 files: 200 written to " + dir.path("png1") +
                                          ", 0 failed, 0 named with a number");
    const auto png1 = contentsOf(dir.path("png1"));
    EXPECT_EQ(png1.size(), 200u);
    EXPECT_TRUE(png1 == contentsOf(dir.path("png8")));
    const DecodedPng p5 = readPng(dir.path("png1/p5.png"));
    EXPECT_EQ(p5.width, 17 + 5 % 23);
}

TEST_F(Batch, NeverOverwritesAnInput) {
    // A PGM named .eps in the output directory: its EPS gets another name.
    std::filesystem::create_directories(dir.path("out"));
    writePnm(dir.path("out/x.eps"), greyPicture(9, 2));
    const std::string before = readBytes(dir.path("out/x.eps"));
    const ToolRun run = runTool({"save", dir.path("out/x.eps"), "-o", dir.path("out")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "epsfilter: " + dir.path("out/x.eps") +
                                                         ": output named " + dir.path("out") +
                                                         "/x-2.eps (x.eps is one of the inputs)");
    EXPECT_TRUE(readBytes(dir.path("out/x.eps")) == before);
    EXPECT_EQ(readBytes(dir.path("out/x-2.eps")).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
}

TEST_F(Batch, WrongBatchesAreRefusedBeforeAnythingIsWritten) {
    writeBytes(dir.path("plain"), "a file");
    const ToolRun notDirectory = runTool({"save", inputs[10], "-o", dir.path("plain/sub")});
    EXPECT_EQ(notDirectory.status, 1);
    EXPECT_EQ(notDirectory.err.rfind("epsfilter: " + dir.path("plain/sub") +
                                         ": cannot create the output directory: ",
                                     0),
              0u)
        << notDirectory.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("out")));
}

TEST_F(Batch, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    const std::vector<std::string> some(inputs.begin() + 10, inputs.begin() + 30);
    const auto underTerminal = [&](const std::string& out, bool quiet) {
        std::string command = std::string(EPS_BINARY_DIR) + "/bin/epsfilter save";
        for (const std::string& file : some)
            command += " '" + file + "'";
        command += " -o '" + out + "'" + (quiet ? " --quiet" : "");
        // script gives the tool a terminal and copies what it writes there to its output.
        const std::string run = "script -qec \"" + command + "\" /dev/null";
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(run.c_str(), "r"), pclose);
        std::string text;
        char buffer[4096];
        for (size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
            text.append(buffer, got);
        return text;
    };
    const std::string shown = underTerminal(dir.path("shown"), false);
    // How many are done when it is first drawn depends on the machine's speed.
    const size_t progress = shown.find("\repsfilter: ");
    ASSERT_NE(progress, std::string::npos) << shown;
    EXPECT_NE(shown.find("/20 files, 0 failed, ", progress), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left\033[K", progress), std::string::npos) << shown;
    EXPECT_NE(shown.find("epsfilter: 20 files: 20 written"), std::string::npos) << shown;
    EXPECT_EQ(underTerminal(dir.path("quiet"), true), "");
    EXPECT_EQ(contentsOf(dir.path("shown")).size(), 20u);
    EXPECT_TRUE(contentsOf(dir.path("shown")) == contentsOf(dir.path("quiet")));
}

} // namespace
} // namespace clitest
