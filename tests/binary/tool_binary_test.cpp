// The command-line tool on DOS EPS files, with the doubles working as filters of their own
// formats in the child process: info and load go through each kind of section, and a missing
// sibling is named.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

// What one run of the tool left behind; status stays -1 unless the command ended through a normal
// exit.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word: within single quotes the shell leaves spaces, `$` and backslashes alone.
// The text must hold no single quote itself, since that would end the word.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

class BinaryTool : public BinaryTest {
  protected:
    void SetUp() override {
        BinaryTest::SetUp();
        // Each test gets a directory under its own name, so the outputs of one are not taken for
        // those of another.
        dir_ = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tmp_ = dir_ + "/tmp";
        std::filesystem::create_directories(tmp_);
        const std::string postScript = postScriptSection();
        // With two sections in one file, the same input serves the runs with and without
        // --skip-postscript.
        writeBytes(dir_ + "/ps-tiff.eps", binaryEps({postScript, "", tiffSection()}));
        writeBytes(dir_ + "/wmf.eps", binaryEps({"", wmfSection(), ""}));
        writeBytes(dir_ + "/ps.eps", binaryEps({postScript, "", ""}));
    }

    ToolRun run(const std::string& filters, const std::vector<std::string>& args) const {
        // The tool is a separate process, out of reach of the doubles' in-process script, so the
        // environment switches them to drawing. TMPDIR points to a directory used for nothing
        // else, where any leftover shows.
        std::string command = "env BINARY_DOUBLE_PICTURE=1 TMPDIR=" + quoted(tmp_) + " " +
                              quoted(BINARY_TOOL_PATH) + " --filters " +
                              quoted(fixtureDir(filters));
        for (const std::string& arg : args) {
            command += ' ';
            command += quoted(arg);
        }
        command += " >" + quoted(dir_ + "/out.txt") + " 2>" + quoted(dir_ + "/err.txt");
        const int raw = std::system(command.c_str());
        ToolRun result;
        // system() returns a wait status, not an exit code: exit code 1 arrives as 256 on Linux
        // and WEXITSTATUS gives back 1.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readBytes(dir_ + "/out.txt");
        result.err = readBytes(dir_ + "/err.txt");
        return result;
    }

    std::string dir_, tmp_;
};

// Width and height from a PNG's header chunk.
bool pngSize(const std::string& png, uint32_t* width, uint32_t* height) {
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type at 12, then width
    // at 16 and height at 20. On false the outputs are left untouched.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0)
        return false;
    // PNG numbers are big-endian: 00 00 00 04 gives 4. Without the cast to uint8_t, a byte of 0x80
    // or more could be sign-extended and overwrite the higher bits.
    const auto big = [&png](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<uint8_t>(png[at + i]);
        return value;
    };
    *width = big(16);
    *height = big(20);
    return true;
}

struct ToolCase {
    const char* file;
    bool skipPostScript;
    int32_t format;
};

const ToolCase kToolCases[] = {
    {"ps-tiff.eps", false, FMT_EPS_POSTSCRIPT},
    {"ps-tiff.eps", true, FMT_EPS_TIFF_PREVIEW},
    {"wmf.eps", false, FMT_EPS_WMF_PREVIEW},
};

TEST_F(BinaryTool, InfoAndLoadThroughTheSiblings) {
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(std::string(c.file) + (c.skipPostScript ? " skipping postscript" : ""));
        std::vector<std::string> info = {"info", dir_ + "/" + c.file};
        std::vector<std::string> load = {"load", dir_ + "/" + c.file, dir_ + "/out.png"};
        if (c.skipPostScript) {
            info.insert(info.begin() + 1, "--skip-postscript");
            load.insert(load.begin() + 1, "--skip-postscript");
        }
        const ToolRun described = run("doubles", info);
        EXPECT_EQ(described.status, 0) << described.err;
        EXPECT_NE(described.out.find("filter libepsfilter.so"), std::string::npos) << described.out;
        EXPECT_NE(described.out.find("format " + std::to_string(c.format)), std::string::npos)
            << described.out;
        EXPECT_NE(described.out.find("width 4, height 2"), std::string::npos) << described.out;

        // Otherwise the picture from the previous case could pass for this one's output.
        std::remove((dir_ + "/out.png").c_str());
        const ToolRun loaded = run("doubles", load);
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_TRUE(pngSize(readBytes(dir_ + "/out.png"), &width, &height));
        EXPECT_EQ(width, 4u);
        EXPECT_EQ(height, 2u);
        EXPECT_TRUE(entriesOf(tmp_).empty()) << "temporary file left behind";
    }
}

TEST_F(BinaryTool, MissingSiblingIsNamed) {
    // The TIFF preview stands in for the missing PostScript sibling.
    const ToolRun fallback = run("doubles-missing", {"info", dir_ + "/ps-tiff.eps"});
    EXPECT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_NE(fallback.out.find("format 63"), std::string::npos) << fallback.out;

    // A std::string, so that the comparison with "load" below is of text and not of pointers.
    for (const std::string command : {"info", "load"}) {
        SCOPED_TRACE(command);
        // This file has no TIFF section to fall back on, unlike the one above, so the missing
        // sibling becomes an error.
        std::vector<std::string> args = {command, dir_ + "/ps.eps"};
        if (command == "load")
            args.push_back(dir_ + "/none.png");
        const ToolRun refused = run("doubles-missing", args);
        // Exactly 1, so that a crash (-1) or a tool the shell cannot find (127) does not count as
        // a refusal.
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("sibling filter not available: VANTRICE.DLL"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(exists(dir_ + "/none.png"));
    }
    EXPECT_TRUE(entriesOf(tmp_).empty());
}

} // namespace
} // namespace binary_test
