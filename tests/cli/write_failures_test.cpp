// Outputs that cannot take the whole file: the tool says so with the system's reason and exits
// with 1, never 0, and leaves no partial file; a device stays the device it was. And an output
// that cannot seek, a pipe, gets the whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>

#include "tests/cli/cli_support.h"
#include "tests/support/small_tmpfs.h"

namespace clitest {
namespace {

// Each test gets its own fixture object, so its own scratch directory with a fresh big.pgm and the
// big.eps that the tool made from it. If that first save fails, the fatal assertion in SetUp keeps
// the test body from running on a missing input.
class ToolWriteFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        // 400 x 300 grey: 240 KB of EPS text, 120 KB of PGM.
        writePnm(path("big.pgm"), greyPicture(400, 300));
        ASSERT_EQ(runTool({"save", path("big.pgm"), path("big.eps")}).status, 0);
    }
    std::string path(const std::string& name) const { return dir.path(name); }

    ScratchDir dir;
};

TEST_F(ToolWriteFailures, FullDeviceFailsWithTheReason) {
    // One case per writing path, with the whole of standard error expected: save reports through a
    // result code with the system's reason in brackets, load gives the system's reason alone.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"save", path("big.pgm"), "/dev/full"},
         "epsfilter: /dev/full: cannot write EPS: RC_WRITE_FAILED (-5): the file could not be "
         "written in full (No space left on device)\n"},
        {{"load", path("big.eps"), "/dev/full", "--to", "pgm"},
         "epsfilter: /dev/full: cannot write: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
        // A tool that writes a temporary file and renames it over its target, or deletes the
        // target after a failure, would put a regular file here or nothing. stat follows the path
        // anew, so it sees either.
        struct stat device {};
        ASSERT_EQ(stat("/dev/full", &device), 0);
        EXPECT_TRUE(S_ISCHR(device.st_mode)) << "/dev/full was replaced";
    }
}

TEST_F(ToolWriteFailures, FullStandardOutputFailsWithTheReason) {
    // What the commands print is their output too: info's report, help and the version.
    const std::vector<std::string> lines[] = {
        {"info", path("big.eps")},
        {"info", "--json", path("big.eps")},
        {"help", "load"},
        {"--version"},
    };
    ToolStreams streams;
    // Every write to /dev/full fails with ENOSPC. Texts this short can stay in a buffer until it
    // is flushed, so the error may appear only then and must still reach the exit status.
    streams.outputAppendFile = "/dev/full";
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const ToolRun run = runTool(args, streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "epsfilter: standard output: cannot write: No space left on device\n");
    }
}

TEST_F(ToolWriteFailures, FullFileSystemFailsWithTheReason) {
    // 64 KB holds neither output: the EPS takes about 240 KB and the PGM 120 KB, so both commands
    // run out of space part of the way through.
    testsupport::SmallTmpfs full(64);
    if (!full.mounted())
        GTEST_SKIP() << full.reason();
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"save", path("big.pgm"), full.path("out.eps")}, full.path("out.eps")},
        {{"load", path("big.eps"), full.path("out.pgm")}, full.path("out.pgm")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the line is left open except for the reason, and the newline count keeps it to one line.
        EXPECT_EQ(run.err.rfind("epsfilter: " + c.output + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Looking at the whole directory also catches a leftover under a temporary name, which a
        // check of the output's path would miss.
        EXPECT_TRUE(std::filesystem::is_empty(full.path(""))) << "a partial file was left";
        // Frees the space if a case did leave its output, so that the next one starts on an empty
        // file system. Removing a file that does not exist is no error.
        std::filesystem::remove(c.output);
    }
}

// A picture large enough to be written on a thread of its own: the write that fails there, in
// the first blocks or in the last one, is still reported with the system's reason.
TEST_F(ToolWriteFailures, ALargePictureFailsWithTheReasonOfItsWrite) {
    testsupport::SmallTmpfs full(64);
    if (!full.mounted())
        GTEST_SKIP() << full.reason();
    const Picture grey = greyPicture(2500, 2000); // 5 MB of PGM
    writePnm(path("large.pgm"), grey);
    ASSERT_EQ(runTool({"save", path("large.pgm"), path("large.eps")}).status, 0);
    const long long pgmBytes = static_cast<long long>(readBytes(path("large.pgm")).size());
    const struct {
        std::string output;
        long long sizeLimit;
        std::string reason;
    } cases[] = {
        {full.path("out.pgm"), -1, "No space left on device"},
        {path("mid.pgm"), pgmBytes / 2, "File too large"},
        {path("end.pgm"), pgmBytes - 20000, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ToolStreams streams;
        streams.fileSizeLimit = c.sizeLimit;
        const ToolRun run = runTool({"load", path("large.eps"), c.output}, streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "epsfilter: " + c.output + ": cannot write: " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(c.output)) << "a partial file was left";
    }
    EXPECT_TRUE(std::filesystem::is_empty(full.path(""))) << "a partial file was left";
}

TEST_F(ToolWriteFailures, ATemporaryDirectoryThatCannotTakeACopySaysWhatToDo) {
    testsupport::SmallTmpfs full(8);
    if (!full.mounted())
        GTEST_SKIP() << full.reason();
    // A DOS EPS file whose PostScript section, 22 KB, is more than the temporary directory
    // holds, and whose first 8 KB are comments: a copy cut there draws a white page.
    std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n";
    // 1500 lines of 15 bytes make 22500 bytes, so both the 8 KB file system and the 8192-byte size
    // limit cut the copy inside the padding, before any drawing operator.
    for (int i = 0; i < 1500; ++i)
        postScript += "% padding line\n";
    postScript += "0 0 moveto 20 10 lineto stroke showpage\n";
    // The file carries a readable preview as well, so the expected failure also shows that load
    // does not quietly fall back on it when the copy fails.
    writeTiff(path("preview.tif"), greyPicture(4, 2), PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    writeBytes(path("dos.eps"), dosEps(postScript, readBytes(path("preview.tif")), true));
    std::filesystem::create_directory(path("room"));
    const struct {
        std::vector<std::string> args;
        std::string temporary; // TMPDIR
        std::string line;      // the start of the error line
        std::string reason;    // and a part of it
        // Only the "room" case sets this. Its directory has space, so the limit alone stops the
        // copy, and the reason changes from ENOSPC to EFBIG.
        long long sizeLimit = -1;
    } cases[] = {
        {{"load", path("dos.eps"), path("out.ppm")},
         full.path(""),
         "epsfilter: " + path("dos.eps") + ": cannot copy its PostScript section into " +
             full.path(""),
         "No space left on device; set TMPDIR to a directory with room"},
        {{"load", "-", path("out.pgm")},
         full.path(""),
         "epsfilter: -: cannot copy it into " + full.path(""),
         "No space left on device; set TMPDIR to a directory with room"},
        {{"load", path("dos.eps"), path("out.ppm")},
         path("room"),
         "epsfilter: " + path("dos.eps") + ": cannot copy its PostScript section into " +
             path("room"),
         "File too large; raise the file size limit (ulimit -f)",
         8 * 1024},
        {{"load", path("dos.eps"), path("out.ppm")},
         path("missing"),
         "epsfilter: " + path("dos.eps") + ": cannot make a temporary directory in " +
             path("missing"),
         "No such file or directory; set TMPDIR to a directory you can write to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " with TMPDIR " + c.temporary);
        ToolStreams streams;
        // The "-" case feeds big.eps, not dos.eps, through a pipe. At about 240 KB it is also far
        // too large for the 8 KB directory.
        streams.inputPipe = c.args[1] == "-";
        if (streams.inputPipe)
            streams.input = readBytes(path("big.eps"));
        streams.environment = {"TMPDIR=" + c.temporary};
        // Crossing a file size limit raises SIGXFSZ, which by default kills the process. The exit
        // status of 1 and the message below therefore need the write to fail with an error
        // instead.
        streams.fileSizeLimit = c.sizeLimit;
        const ToolRun run = runTool(c.args, streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(c.args[2])) << "an output was written";
        EXPECT_TRUE(std::filesystem::is_empty(full.path(""))) << "a temporary file was left";
        // Three cases share out.ppm, so a stray output from one must not make the next fail too.
        std::filesystem::remove(c.args[2]);
    }
}

TEST_F(ToolWriteFailures, RenderingAboveTheFileSizeLimitNamesTheLimit) {
    // The renderer's memory files count against the file size limit: the program's copy, the
    // page drawn into, a transparent page's PNG. Output goes to a pipe, which the limit spares.
    std::string page = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n";
    const std::string small = page + "0 0 moveto 200 200 lineto stroke showpage\n";
    for (int i = 0; i < 3000; ++i)
        page += "% padding line\n";
    writeBytes(path("long.eps"), page + "0 0 moveto 200 200 lineto stroke showpage\n");
    writeBytes(path("small.eps"), small);
    const struct {
        std::vector<std::string> args;
        long long sizeLimit;
        std::string size; // what the line says the rendering needs
    } cases[] = {
        {{"load", path("long.eps"), "-", "--to", "ppm"}, 16 * 1024, "45 KiB"},
        {{"load", "-r", "600", path("small.eps"), "-", "--to", "ppm"}, 1024 * 1024, "MiB"},
        {{"load", "-r", "600", "--transparent", path("small.eps"), "-", "--to", "png"},
         1024 * 1024,
         "MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        ToolStreams streams;
        streams.outputPipe = true;
        streams.fileSizeLimit = c.sizeLimit;
        const ToolRun run = runTool(c.args, streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("rendering needs memory files of "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.size + ", above the file size limit; raise it (ulimit -f)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ToolWriteFailures, PipeGetsTheWholeFile) {
    ToolStreams streams;
    streams.outputPipe = true;
    // The output is named by path here, not as "-", so the tool opens it like a file and finds a
    // pipe. The 240 KB exceed a pipe's usual 64 KB capacity, so the writing depends on the reader
    // draining it.
    const ToolRun run = runTool({"save", path("big.pgm"), "/dev/stdout"}, streams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compared inside EXPECT_TRUE so that a mismatch prints the size received, not two copies of
    // the file.
    EXPECT_TRUE(run.out == readBytes(path("big.eps"))) << run.out.size() << " bytes";
}

} // namespace
} // namespace clitest
