// The tool's failures: one line on standard error naming the file and the reason, a non-zero
// exit status, and no output file left behind (nor a temporary one), an existing one untouched.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Fills a scratch directory with sound, damaged and oversized inputs, runs the tool on them and
// checks how it fails. SetUp writes the inputs and then records the directory listing; the table
// test compares that listing again after each run, so an extra file shows up at once. The other
// tests use the same inputs to check which filter directory wins and that cut or altered files end
// in an exit status. GoogleTest builds a new fixture for each test, so no test sees files another
// one made.
class ToolErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(path("grey.pgm"), greyPicture(20, 4));
        writePng(path("colour.png"), colourPicture(8, 3));
        // grey.eps is made by the tool's own save. The ASSERT leaves SetUp on failure, and
        // GoogleTest then skips the test body, so no load case runs without its input.
        ASSERT_EQ(runTool({"save", path("grey.pgm"), path("grey.eps")}).status, 0);
        // Colour reaches the decoder only through colorimage; the writer always writes grey.
        writeBytes(path("colour.eps"),
                   "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 2 1\r\n"
                   "2 1 8 [2 0 0 -1 0 1] {currentfile picstr readhexstring pop} false 3 "
                   "colorimage\r\nFF000000FF00\r\n");
        writeBytes(path("notes.txt"), "no picture here\n");
        // Serves as a parent directory in output paths, where the system answers "Not a
        // directory", and as a filter directory that can hold no module.
        writeBytes(path("plain"), "a file, not a directory\n");
        // The header promises 20 x 4 = 80 bytes of samples and only 30 follow.
        writeBytes(path("short.pgm"), "P5\n20 4\n255\n" + std::string(30, '\x40'));
        writeBytes(path("empty.pgm"), "P5\n0 2\n255\n");
        // Colour samples under a compression scheme libtiff cannot decode.
        writeTiff(path("codec.tif"), colourPicture(5, 3), PHOTOMETRIC_RGB, COMPRESSION_NONE);
        // Tag 259 is TIFF's Compression. Only the tag changes and the samples stay as written, so
        // the file opens and fails when its image data is read.
        EXPECT_EQ(std::system(("tiffset -s 259 65281 " + path("codec.tif")).c_str()), 0);
        std::string png = readBytes(path("colour.png"));
        // The closing IEND chunk takes 12 bytes, so dropping 30 also cuts into the chunk before
        // it.
        writeBytes(path("cut.png"), png.substr(0, png.size() - 30));
        writeBytes(path("kept.png"), "earlier content");
        // 30000 x 30000 x 3 bytes are 2,700,000,000, the 2574.9 MiB of the expected message and
        // above its 2048 MiB limit.
        writePngHead(path("huge.png"), 30000, 30000, 3);
        writeBytes(path("huge.pgm"), "P5\n100000 100000\n255\n");
        // Headers claiming pictures above the TIFF filter's limit and above the bitmap's.
        writeTiff(path("claims.tif"), greyPicture(1, 1), PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
        // Tags 256 and 257 are the width and height. The file still holds a single pixel, so the
        // refusal has to come from the claimed size. The && makes status 0 mean that both edits
        // succeeded.
        EXPECT_EQ(std::system(("tiffset -s 256 100000 " + path("claims.tif") +
                               " && tiffset -s 257 100000 " + path("claims.tif"))
                                  .c_str()),
                  0);
        writeBytes(path("claims.eps"),
                   "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 30000 30000\r\n40000 40000 8 "
                   "[40000 0 0 -40000 0 40000] {currentfile picstr readhexstring pop} false 3 "
                   "colorimage\r\n" +
                       std::string(2 * 3 * 40000, 'F') + "\r\n"); // a whole first row
        // Must stay the last step: a file written after this listing would count as left behind in
        // every case of the table.
        inputs = dir.entries();
    }
    std::string path(const std::string& name) const { return dir.path(name); }

    ScratchDir dir;
    std::vector<std::string> inputs;
};

// The cases share one directory, so a file left by one case also fails those after it.
TEST_F(ToolErrors, OneLineNamingTheFileAndNoOutput) {
    struct {
        std::vector<std::string> args;
        // The input when reading fails, but the output when it cannot be written or, as with
        // colour.eps to a .pgm, cannot hold the picture.
        std::string subject; // the file the line names
        std::string reason;  // a part of the reason
    } cases[] = {
        {{"save", path("missing.png"), path("out.eps")},
         path("missing.png"),
         "cannot open: No such file or directory"},
        {{"save", path("grey.pgm"), path("plain") + "/out.eps"},
         path("plain") + "/out.eps",
         "cannot write: Not a directory"},
        {{"save", path("notes.txt"), path("out.eps")}, path("notes.txt"), "unknown input type"},
        {{"save", path("short.pgm"), path("out.eps")}, path("short.pgm"), "truncated pixel data"},
        {{"save", path("empty.pgm"), path("out.eps")}, path("empty.pgm"), "empty image (0 x 2)"},
        {{"save", path("codec.tif"), path("out.eps")},
         path("codec.tif"),
         "TIFF: cannot read the image data: Compression scheme 65281"},
        {{"save", path("cut.png"), path("out.eps")}, path("cut.png"), "PNG: "},
        {{"save", path("huge.png"), path("out.eps")},
         path("huge.png"),
         "image too large: 30000 x 30000 pixels need 2574.9 MiB at 3 bytes a pixel, more than the "
         "limit of 2048 MiB"},
        {{"info", path("claims.tif")},
         path("claims.tif"),
         "the image is 100000 x 100000 pixels at 24 bits per pixel (28610.2 MiB), above the 1024 "
         "MiB a filter delivers"},
        // The EPS module delivers rows whether or not the kernel set its bitmap up: held (TIFF)
        // and streamed (PNG, PPM) outputs alike report the kernel's refusal.
        {{"load", path("claims.eps"), path("out.tif")},
         path("claims.eps"),
         "the image is 40000 x 40000 pixels at 24 bits per pixel (4577.6 MiB), above the 2048 MiB "
         "a bitmap may take"},
        {{"load", path("claims.eps"), path("out.png")},
         path("claims.eps"),
         "the image is 40000 x 40000 pixels at 24 bits per pixel (4577.6 MiB), above the 2048 MiB "
         "a bitmap may take"},
        {{"load", path("claims.eps"), path("out.ppm")},
         path("claims.eps"),
         "the image is 40000 x 40000 pixels at 24 bits per pixel (4577.6 MiB), above the 2048 MiB "
         "a bitmap may take"},
        {{"save", path("huge.pgm"), path("out.eps")},
         path("huge.pgm"),
         "image too large: 100000 x 100000 pixels need 28610.2 MiB at 3 bytes a pixel"},
        {{"info", path("missing.eps")},
         path("missing.eps"),
         "RC_OPEN_FAILED (-10): the file cannot be opened for reading (No such file or "
         "directory)"},
        {{"info", path("notes.txt")}, path("notes.txt"), "RC_FAILURE (0): the file is not"},
        // Control characters in a name are shown escaped: the line stays one line.
        {{"info", path("two\nlines\x01.eps")}, path("two\\nlines\\x01.eps"), "RC_OPEN_FAILED"},
        {{"load", path("missing.eps"), path("out.png")}, path("missing.eps"), "RC_OPEN_FAILED"},
        {{"load", path("notes.txt"), path("out.png")}, path("notes.txt"), "RC_FAILURE"},
        {{"load", path("grey.eps"), path("plain") + "/out.png"},
         path("plain") + "/out.png",
         "cannot write: Not a directory"},
        {{"load", path("colour.eps"), path("out.pgm")}, path("out.pgm"), "has colour"},
        {{"load", path("grey.eps"), path("kept.png") + "/x.pgm"},
         path("kept.png") + "/x.pgm",
         "cannot write"},
        {{"load", path("notes.txt"), path("kept.png")}, path("notes.txt"), "RC_FAILURE"},
        {{"--filters", path("plain"), "info", path("grey.eps")},
         path("plain"),
         "cannot load the EPS filter module libepsfilter.so: not in the filter directory"},
    };
    for (const auto& c : cases) {
        // Reads two arguments, so each case needs at least that many.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        // Nothing may be printed before the tool's name and the subject.
        EXPECT_EQ(run.err.rfind("epsfilter: " + c.subject + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // Counts line ends, so a raw newline from a file name would make two and fail.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Compares the listing only; a changed content is caught by the next check, on the file
        // that one case names as its output.
        EXPECT_EQ(dir.entries(), inputs) << "something was left behind";
        EXPECT_EQ(readBytes(path("kept.png")), "earlier content");
    }
}

TEST_F(ToolErrors, FilterDirectoryFromTheEnvironmentWithTheOptionAboveIt) {
    // The second argument is the filter directory given through the environment; here it is a
    // plain file.
    const ToolRun fromEnvironment = runTool({"info", path("grey.eps")}, path("plain").c_str());
    EXPECT_EQ(fromEnvironment.status, 1);
    EXPECT_EQ(fromEnvironment.err.rfind("epsfilter: " + path("plain") + ": cannot load", 0), 0u)
        << fromEnvironment.err;
    // The environment still names the unusable directory, so success shows that the option
    // overrides it.
    const ToolRun option =
        runTool({"--filters", EPS_FILTER_DIR, "info", path("grey.eps")}, path("plain").c_str());
    EXPECT_EQ(option.status, 0) << option.err;
}

TEST_F(ToolErrors, MalformedInputsNeverCrashTheTool) {
    // Every prefix of each input, and a few bytes flipped: a result, never a signal.
    const std::string sources[] = {readBytes(path("colour.png")), readBytes(path("grey.pgm")),
                                   readBytes(path("grey.eps"))};
    for (const std::string& source : sources) {
        // The step grows with the size, which keeps it to at most 25 cuts a source: 100 bytes give
        // a step of 5 and cuts at 0, 5, up to 95. The first cut is an empty file, and the full
        // length is not reached.
        for (size_t cut = 0; cut < source.size(); cut += 1 + source.size() / 25) {
            std::string bytes = source.substr(0, cut);
            // Alters one byte in the middle of some cuts; the smallest is 22, where byte 11
            // changes. The lower bound also keeps the index inside the string.
            if (cut % 3 == 1 && cut > 20)
                bytes[cut / 2] = char(bytes[cut / 2] ^ 0x5A);
            writeBytes(path("fuzz.in"), bytes);
            const ToolRun save = runTool({"save", path("fuzz.in"), path("fuzz.eps")});
            // A status of 0 or 1 both pass, since some cuts may still be readable; only -1 counts
            // as a crash.
            EXPECT_NE(save.status, -1) << "crash on save of a cut at " << cut;
            const ToolRun load = runTool({"load", path("fuzz.in"), path("fuzz.png")});
            EXPECT_NE(load.status, -1) << "crash on load of a cut at " << cut;
        }
    }
}

} // namespace
} // namespace clitest
