// What the end-to-end tests share: a scratch directory per test with a temporary directory of
// its own for the filters, other programs run with a time bound, RGB images and their
// comparison, and files loaded through the kernel's filter chain from the build's module
// directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "eps/filter/filter_types.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;

// Red, green, blue bytes, top row first, no padding.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    Bytes rgb;
};
// The first differing pixel as "(x, y) rrggbb != rrggbb", a size mismatch, or "" when equal.
std::string firstDifference(const Image& actual, const Image& expected);
// "RC_READ_FAILED (-7)"; the bare number for a code without a name.
std::string resultText(int32_t result);

// Netpbm binary images: P4 (1 is black), P5, P6; maxval 255 or 65535. Empty on a bad file.
Image decodePnm(const Bytes& file);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);

// One run of another program: argv[0] is looked up in PATH.
struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 when it was ended by a signal
    int signal = 0;
    Bytes out;
    std::string err;
    double seconds = 0;
};
// Runs argv with TMPDIR set to tmpDir and stdin from /dev/null; the process group is killed
// after timeoutSeconds.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& tmpDir,
                      int timeoutSeconds = 120);
// True when the program is in PATH.
bool onPath(const std::string& program);
// "exit 0" or "signal 11" or "timed out", with its standard error: for failure messages.
std::string describe(const ProgramRun& run);

// What the chain made of a file: the probe, the load (when the probe accepted it) and the
// loaded bitmap read back as RGB.
struct ChainLoad {
    int32_t probeResult = RC_FAILURE;
    int32_t loadResult = RC_FAILURE;
    std::string filter; // module file that accepted the file; empty when none did
    FileInfoRecord info{};
    int32_t bitsPerPixel = 0; // of the loaded bitmap
    Image image;
    std::string conversionError; // why the bitmap could not be read back as RGB
};
// Opens a chain on the build's module directory, probes and loads path with the given load
// flags and time bound (0 keeps the filters' default), releases everything, closes the chain.
ChainLoad loadWithChain(const std::string& path, uint32_t flags, int32_t timeoutSeconds = 0,
                        bool load = true);
// A loaded kernel bitmap as RGB: 24-bit in either colour order, 1, 4 and 8-bit through the
// palette (a grey ramp without one), rows in display order.
bool bitmapToImage(const BitmapRecord& bitmap, Image* image, std::string* error);

// Counts the files created in and deleted from one directory while it lives.
class DirectoryWatch {
  public:
    explicit DirectoryWatch(const std::string& directory);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;
    // Reads the events so far; false when the directory could not be watched.
    bool poll(int* created, int* deleted);

  private:
    int fd_;
    int created_ = 0;
    int deleted_ = 0;
};

// Processes that this process started and has not reaped.
std::vector<int> childProcesses();

// Each test gets EPS_BINARY_DIR/e2e-scratch/<pid>-<test>/ with "tmp/", which is TMPDIR for
// the filters in this process and for the tool, and "tools-tmp/" for other programs. The
// directory is removed after a passing test and kept after a failing one.
class E2eTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return scratch_ + "/" + name; }
    const std::string& moduleTmp() const { return moduleTmp_; }
    // Runs another program (not our tool) with its own temporary directory.
    ProgramRun tool(const std::vector<std::string>& argv, int timeoutSeconds = 120) const {
        return runProgram(argv, toolsTmp_, timeoutSeconds);
    }
    // Runs build/bin/epsfilter with the build's modules and the filters' temporary directory.
    ProgramRun epsfilter(std::vector<std::string> arguments, int timeoutSeconds = 120) const;
    // Nothing that a probe or load took is still held: no kernel allocation, no kernel file
    // handle, no file in the filters' temporary directory, no child process.
    testing::AssertionResult nothingHeld() const;

  private:
    std::string scratch_;
    std::string moduleTmp_;
    std::string toolsTmp_;
    std::string savedTmpDir_;
    bool hadTmpDir_ = false;
};

} // namespace e2e
