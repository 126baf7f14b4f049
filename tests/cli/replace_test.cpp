// Outputs replace what stood under their name only when complete, the same way for save and
// load: an existing file keeps its permission bits, a symbolic link keeps pointing at the file
// it names, which is replaced; names as long as the system allows work; a run that fails
// while writing (a full file system, the file size limit) leaves the old file as it was and
// nothing beside it; saves into one path at once leave one of them whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/cli/cli_support.h"
#include "tests/support/small_tmpfs.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

struct Command {
    const char* name;
    std::vector<std::string> (*args)(const ScratchDir& dir, const std::string& output);
    const char* extension;
};

// save writes the EPS of in.pgm, load the PGM of in.eps; expected.* is what each writes.
const Command kCommands[] = {
    {"save",
     [](const ScratchDir& dir, const std::string& output) {
         return std::vector<std::string>{"save", dir.path("in.pgm"), output};
     },
     ".eps"},
    {"load",
     [](const ScratchDir& dir, const std::string& output) {
         return std::vector<std::string>{"load", dir.path("in.eps"), output};
     },
     ".pgm"},
};

class ToolReplace : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(dir.path("in.pgm"), greyPicture(300, 200));
        ASSERT_EQ(runTool({"save", dir.path("in.pgm"), dir.path("in.eps")}).status, 0);
        ASSERT_EQ(runTool({"load", dir.path("in.eps"), dir.path("expected.pgm")}).status, 0);
        fs::copy_file(dir.path("in.eps"), dir.path("expected.eps"));
    }
    std::string expected(const Command& command) const {
        return readBytes(dir.path(std::string("expected") + command.extension));
    }
    // Names in the scratch directory other than the inputs and the expected outputs.
    std::vector<std::string> leftOver(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            if (name != "in.pgm" && name != "in.eps" && name.rfind("expected.", 0) != 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
};

TEST_F(ToolReplace, ExistingFileKeepsItsPermissionsAndALinkKeepsPointing) {
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        const std::string file = dir.path(std::string("private") + command.extension);
        writeBytes(file, "old");
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        ToolRun run = runTool(command.args(dir, file));
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_TRUE(readBytes(file) == expected(command));

        const std::string link = dir.path(std::string("link") + command.extension);
        fs::create_symlink(file, link);
        writeBytes(file, "old");
        run = runTool(command.args(dir, link));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(readBytes(file) == expected(command));

        // Another name of the old file keeps the old content: the file is replaced, not
        // written over.
        const std::string other = dir.path(std::string("other") + command.extension);
        writeBytes(file, "old");
        fs::create_hard_link(file, other);
        run = runTool(command.args(dir, file));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(other), "old");
        EXPECT_TRUE(readBytes(file) == expected(command));

        // A link to a file that does not exist yet makes that file.
        const std::string dangling = dir.path(std::string("dangling") + command.extension);
        const std::string made = dir.path(std::string("made") + command.extension);
        fs::create_symlink(made, dangling);
        run = runTool(command.args(dir, dangling));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dangling));
        EXPECT_TRUE(readBytes(made) == expected(command));

        // The longest name the system takes (255 bytes).
        const std::string longest =
            dir.path(std::string(255 - std::strlen(command.extension), 'n') + command.extension);
        run = runTool(command.args(dir, longest));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(longest) == expected(command));
    }
    EXPECT_EQ(leftOver(dir.path("")).size(), 2u * 6) << "a temporary file was left";
}

TEST_F(ToolReplace, FailureWhileWritingLeavesTheOldFileAndNothingElse) {
    // The file size limit (ulimit -f): SIGXFSZ is ignored, the write fails with EFBIG.
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        const std::string file = dir.path(std::string("limited") + command.extension);
        writeBytes(file, "old content");
        ToolStreams streams;
        streams.fileSizeLimit = 32 * 1024;
        const ToolRun run = runTool(command.args(dir, file), streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("epsfilter: " + file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(file), "old content");
    }
    EXPECT_EQ(leftOver(dir.path("")), (std::vector<std::string>{"limited.eps", "limited.pgm"}));

    // A file system that fills up while the new file is written.
    testsupport::SmallTmpfs full(64);
    if (!full.mounted())
        GTEST_SKIP() << full.reason();
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        const std::string file = full.path(std::string("old") + command.extension);
        writeBytes(file, std::string(20000, 'o'));
        const ToolRun run = runTool(command.args(dir, file));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(file), std::string(20000, 'o'));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(full.path("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.eps", "old.pgm"}));
}

TEST_F(ToolReplace, SavesIntoOnePathAtOnceLeaveOneOfThemWhole) {
    constexpr int kSaves = 8;
    std::vector<std::string> outputs;
    for (int i = 0; i < kSaves; ++i) {
        const std::string input = dir.path("in" + std::to_string(i) + ".pgm");
        writePnm(input, greyPicture(400 + 10 * i, 300));
        outputs.push_back(writerOutput(greyPicture(400 + 10 * i, 300), dir.path("reference.eps")));
    }
    const std::string target = dir.path("shared.eps");
    std::vector<std::thread> saves;
    std::vector<int> statuses(kSaves, -1);
    for (int i = 0; i < kSaves; ++i)
        saves.emplace_back([&, i] {
            statuses[i] =
                runTool({"save", dir.path("in" + std::to_string(i) + ".pgm"), target}).status;
        });
    for (std::thread& save : saves)
        save.join();
    for (int i = 0; i < kSaves; ++i)
        EXPECT_EQ(statuses[i], 0) << i;
    const std::string result = readBytes(target);
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), result), outputs.end())
        << "the file is none of the pictures whole (" << result.size() << " bytes)";
    for (const auto& entry : fs::directory_iterator(dir.path("")))
        EXPECT_EQ(entry.path().filename().string().rfind(".epsfilter-", 0), std::string::npos)
            << "a temporary file was left";
}

} // namespace
} // namespace clitest
