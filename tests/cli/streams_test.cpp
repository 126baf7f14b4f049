// Inputs and outputs that are streams: "-" for standard input and output of every command, a
// DOS EPS file (which needs seeking) on a pipe, standard output appended to a file, a FIFO read
// as a stream, and a directory refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <thread>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

class ToolStreamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(path("in.pgm"), picture);
        ASSERT_EQ(runTool({"save", path("in.pgm"), path("in.eps")}).status, 0);
        ASSERT_EQ(runTool({"load", path("in.eps"), path("in-loaded.pgm")}).status, 0);
        writeTiff(path("preview.tif"), picture, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
        writeBytes(path("dos.eps"), dosEps("", readBytes(path("preview.tif")), true));
    }
    std::string path(const std::string& name) const { return dir.path(name); }

    const Picture picture = greyPicture(30, 9);
    ScratchDir dir;
};

TEST_F(ToolStreamsTest, DashIsStandardInputAndOutput) {
    const std::string eps = readBytes(path("in.eps"));
    const std::string pgm = readBytes(path("in-loaded.pgm"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;    // fed on standard input, when not empty
        std::string output;   // expected on standard output, when not empty
        std::string produced; // the file the command writes, when not empty
        std::string expected; // and what it must hold
    } cases[] = {
        {"save from -",
         {"save", "-", path("out.eps")},
         readBytes(path("in.pgm")),
         "",
         path("out.eps"),
         eps},
        {"save to -", {"save", path("in.pgm"), "-"}, "", eps, "", ""},
        {"load from -", {"load", "-", path("out.pgm")}, eps, "", path("out.pgm"), pgm},
        {"load to -", {"load", path("in.eps"), "-", "--to", "pgm"}, "", pgm, "", ""},
        {"load from - to -", {"load", "-", "-", "--to", "pgm"}, eps, pgm, "", ""},
        {"DOS EPS on a pipe",
         {"load", "-", path("dos.pgm")},
         readBytes(path("dos.eps")),
         "",
         path("dos.pgm"),
         pgm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolStreams streams;
        streams.inputPipe = true;
        streams.input = c.input;
        streams.outputPipe = true;
        const ToolRun run = runTool(c.args, streams);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        if (!c.output.empty()) {
            EXPECT_TRUE(run.out == c.output) << run.out.size() << " bytes";
        }
        if (!c.produced.empty()) {
            EXPECT_TRUE(readBytes(c.produced) == c.expected) << c.produced;
        }
    }
    // info reads standard input too; a TIFF, whose writer seeks, reaches a pipe whole.
    ToolStreams streams;
    streams.inputPipe = true;
    streams.input = eps;
    const ToolRun info = runTool({"info", "-"}, streams);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("-: RC_OK (1)", 0), 0u) << info.out;
    streams = ToolStreams{};
    streams.outputPipe = true;
    const ToolRun tiff = runTool({"load", path("in.eps"), "-", "--to", "tiff"}, streams);
    writeBytes(path("piped.tif"), tiff.out);
    ASSERT_EQ(runTool({"save", path("piped.tif"), path("tiff.eps")}).status, 0);
    EXPECT_TRUE(readBytes(path("tiff.eps")) == eps);
}

TEST_F(ToolStreamsTest, StandardOutputAppendedToAFileKeepsWhatWasThere) {
    writeBytes(path("log"), "before\n");
    ToolStreams streams;
    streams.outputAppendFile = path("log");
    const ToolRun run = runTool({"save", path("in.pgm"), "-"}, streams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes(path("log")) == "before\n" + readBytes(path("in.eps")));
}

TEST_F(ToolStreamsTest, FifoIsReadAsAStreamAndADirectoryIsRefused) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    const struct {
        std::vector<std::string> args;
        std::string feed;
    } fifoCases[] = {
        {{"info", fifo}, readBytes(path("in.eps"))},
        {{"load", fifo, path("fifo.pgm")}, readBytes(path("in.eps"))},
        {{"save", fifo, path("fifo.eps")}, readBytes(path("in.pgm"))},
    };
    for (const auto& c : fifoCases) {
        SCOPED_TRACE(c.args[0]);
        // The writer comes after the tool has opened the FIFO, as it does in a shell pipeline.
        std::thread writer([&] {
            int fd = -1;
            for (int wait = 0; fd < 0 && wait < 10000; ++wait) {
                fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // ENXIO until a reader opens
                if (fd < 0)
                    usleep(1000);
            }
            ASSERT_GE(fd, 0) << "the tool never opened the FIFO";
            fcntl(fd, F_SETFL, 0);
            EXPECT_EQ(write(fd, c.feed.data(), c.feed.size()), ssize_t(c.feed.size()));
            close(fd);
        });
        const ToolRun run = runTool(c.args);
        writer.join();
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(readBytes(path("fifo.pgm")) == readBytes(path("in-loaded.pgm")));
    EXPECT_TRUE(readBytes(path("fifo.eps")) == readBytes(path("in.eps")));

    std::filesystem::create_directory(path("folder"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", path("folder")},
          std::vector<std::string>{"load", path("folder"), path("x.pgm")},
          std::vector<std::string>{"save", path("folder"), path("x.eps")}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "epsfilter: " + path("folder") + ": is a directory\n");
    }
}

// A FIFO that nobody writes to: the tool gives up after its bound (--timeout, 30 s by default)
// and says why, instead of waiting forever in the open.
TEST_F(ToolStreamsTest, FifoWithoutAWriterEndsAtTheBound) {
    const std::string fifo = path("silent");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* command : {"info", "load"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--timeout", "1", fifo};
        if (std::string(command) == "load")
            args.push_back(path("never.pgm"));
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "epsfilter: " + fifo +
                               ": nothing arrived for 1 s (is anything writing to it?)\n");
    }
    EXPECT_FALSE(std::filesystem::exists(path("never.pgm")));
}

} // namespace
} // namespace clitest
