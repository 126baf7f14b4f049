// SIGINT, SIGTERM and SIGHUP end the tool with 128 + the signal's number and leave nothing: not
// the EPS module's copy of a PostScript section, nor the rendering child, nor a temporary or
// partial output, and the old output stays as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

// The children of the process (the PostScript sibling's rendering child).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;)
        children.push_back(child);
    return children;
}

// Whether the process is gone (or a zombie waiting for whoever adopted it).
bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

bool holdsFileNamed(const std::string& directory, const std::string& prefix) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

TEST(ToolSignals, DuringARenderTheCopyAndTheChildGo) {
    ScratchDir dir;
    const std::string temporary = dir.path("tmp");
    fs::create_directory(temporary);
    // A DOS EPS file whose PostScript section never ends: the render runs until the signal.
    const std::string endless =
        "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 20 20\r\n{ 1 pop } loop\r\nshowpage\r\n";
    writeBytes(dir.path("endless.eps"), dosEps(endless, "", false));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::vector<pid_t> children;
        ToolStreams streams;
        streams.environment = {"TMPDIR=" + temporary};
        streams.whileRunning = [&](pid_t pid) {
            // The module has made its copy and the child renders it.
            children = childrenOf(pid);
            if (children.empty() || !holdsFileNamed(temporary, "eps"))
                return false;
            kill(pid, signal);
            return true;
        };
        const ToolRun run =
            runTool({"load", dir.path("endless.eps"), dir.path("out.ppm")}, streams);
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_FALSE(children.empty());
        EXPECT_TRUE(fs::is_empty(temporary)) << "the run's temporary files were left";
        EXPECT_FALSE(fs::exists(dir.path("out.ppm")));
        for (const pid_t child : children) {
            for (int wait = 0; wait < 2000 && !gone(child); ++wait)
                usleep(1000);
            EXPECT_TRUE(gone(child)) << "the rendering child " << child << " lives on";
        }
    }
}

TEST(ToolSignals, ABatchEndsItsWorkersAndTheirChildren) {
    ScratchDir dir;
    const std::string temporary = dir.path("tmp");
    fs::create_directory(temporary);
    const std::string endless =
        "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 20 20\r\n{ 1 pop } loop\r\nshowpage\r\n";
    for (const char* name : {"a.eps", "b.eps"})
        writeBytes(dir.path(name), dosEps(endless, "", false));
    std::vector<pid_t> descendants;
    ToolStreams streams;
    streams.environment = {"TMPDIR=" + temporary};
    streams.whileRunning = [&](pid_t pid) {
        // Both workers render: each has its child.
        descendants.clear();
        for (const pid_t worker : childrenOf(pid)) {
            descendants.push_back(worker);
            for (const pid_t child : childrenOf(worker))
                descendants.push_back(child);
        }
        if (descendants.size() < 4)
            return false;
        kill(pid, SIGTERM);
        return true;
    };
    const ToolRun run = runTool(
        {"load", dir.path("a.eps"), dir.path("b.eps"), "-o", dir.path("out"), "-j", "2", "--quiet"},
        streams);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    ASSERT_EQ(descendants.size(), 4u);
    for (const pid_t process : descendants) {
        for (int wait = 0; wait < 2000 && !gone(process); ++wait)
            usleep(1000);
        EXPECT_TRUE(gone(process)) << process << " lives on";
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << "the run's temporary files were left";
}

TEST(ToolSignals, DuringOutputWritingTheOldFileStays) {
    ScratchDir dir;
    // 48 MB of PGM to write, so that the signal comes while the output is being written.
    writePnm(dir.path("big.pgm"), greyPicture(8000, 6000));
    ASSERT_EQ(runTool({"save", dir.path("big.pgm"), dir.path("big.eps")}).status, 0);
    fs::create_directory(dir.path("out"));
    const std::string output = dir.path("out/picture.pgm");
    writeBytes(output, "the old picture");
    ToolStreams streams;
    streams.whileRunning = [&](pid_t pid) {
        if (!writesInto(pid, dir.path("out")))
            return false;
        kill(pid, SIGTERM);
        return true;
    };
    ToolRun run = runTool({"load", dir.path("big.eps"), output}, streams);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_EQ(readBytes(output), "the old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("out")), fs::directory_iterator()), 1)
        << "something was left beside the output";

    // Standard output that nobody reads: the tool waits in its write when the signal comes;
    // its copy of the output in the run's directory goes too.
    const std::string temporary = dir.path("tmp");
    fs::create_directory(temporary);
    streams = ToolStreams{};
    streams.outputPipe = true;
    streams.holdOutput = true;
    streams.environment = {"TMPDIR=" + temporary};
    const auto start = std::chrono::steady_clock::now();
    streams.whileRunning = [&](pid_t pid) {
        // Give it time to fill the pipe and wait on it.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
            return false;
        kill(pid, SIGTERM);
        return true;
    };
    run = runTool({"load", dir.path("big.eps"), "-", "--to", "pgm"}, streams);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(fs::is_empty(temporary)) << "the run's temporary files were left";
}

} // namespace
} // namespace clitest
