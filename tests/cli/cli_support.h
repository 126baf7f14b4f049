// Helpers for the tool's tests: a scratch directory, running the tool as a subprocess, small
// picture files written with libpng and libtiff directly, and the writer's own output for a
// bitmap to compare with.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "eps/filter/filter_types.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace clitest {

using testsupport::readBytes;
using testsupport::writeBytes;

// A directory of its own under the system's temporary directory, removed with everything in it.
class ScratchDir : public testsupport::ScratchDir {
  public:
    ScratchDir() : testsupport::ScratchDir("epsfilter-cli") {}
};

// A module directory in dir holding a copy of the EPS module alone (a copy, not a link, so that
// it looks for its siblings there and finds none). Returns its path.
std::string epsModuleAlone(const ScratchDir& dir);

struct ToolRun {
    int status = -1; // exit status; -1 when the tool did not exit normally (a crash)
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    long peakKilobytes = 0; // the tool's largest resident size
};

// Runs the built tool with args; EPSFILTER_FILTERS is removed from its environment unless
// filtersEnv is given, which sets it.
ToolRun runTool(const std::vector<std::string>& args, const char* filtersEnv = nullptr);

// How the tool's standard streams are connected: standard output to a file, or to a pipe
// (which cannot seek); standard input empty, or a pipe fed with the given bytes.
struct ToolStreams {
    bool outputPipe = false;
    bool inputPipe = false;
    std::string input;
    const char* filtersEnv = nullptr;
    std::vector<std::string> environment; // NAME=value entries added to the tool's environment
    std::string outputAppendFile;         // standard output appended to this file instead
    long long fileSizeLimit = -1;         // RLIMIT_FSIZE for the tool, as ulimit -f sets it
    bool holdOutput = false; // the output pipe is never read: writes beyond what it holds wait
    // Called with the tool's process id every 100 us while it runs, until it returns true.
    std::function<bool(pid_t)> whileRunning;
};
ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams);

// How many descriptors of the process are open on path.
int openCount(pid_t pid, const std::string& path);
// Whether the process has a descriptor open on a file in directory (one without a name, from
// O_TMPFILE, among them).
bool writesInto(pid_t pid, const std::string& directory);

// A picture as rows of samples: 1 (grey) or 3 (RGB) bytes a pixel, no padding.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    std::vector<uint8_t> samples;
    const uint8_t* row(int32_t y) const { return samples.data() + size_t(y) * width * channels; }
};

// A grey pattern with every level and a few sharp edges.
Picture greyPicture(int32_t width, int32_t height);
// An RGB pattern.
Picture colourPicture(int32_t width, int32_t height);
// The picture as RGB with red = green = blue.
Picture asRgb(const Picture& grey);

// Picture files written by libpng, libtiff and by hand.
void writePng(const std::string& path, const Picture& picture, int bitDepth = 8,
              bool interlaced = false);
// A PNG that ends after its first row: it claims width x height and holds little more.
void writePngHead(const std::string& path, int32_t width, int32_t height, int channels);
// Palette PNG of an 8-bit index picture with the given (red, green, blue) entries.
void writePalettePng(const std::string& path, const Picture& indices,
                     const std::vector<PaletteEntry>& palette);
// photometric: PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE (samples inverted on the way)
// or PHOTOMETRIC_RGB; compression: a libtiff code.
void writeTiff(const std::string& path, const Picture& picture, int photometric, int compression);
// P5/P6 raw, or P2/P3 plain when plain is set.
void writePnm(const std::string& path, const Picture& picture, bool plain = false);

// A PNG's pHYs chunk: pixels per unit (libpng's unit code).
struct PngPhys {
    bool present = false;
    uint32_t x = 0;
    uint32_t y = 0;
    int unit = -1;
};

// A decoded PNG: samples as stored (packed for depths below 8), palette when indexed.
struct DecodedPng {
    int32_t width = 0;
    int32_t height = 0;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<PaletteEntry> palette;
    std::vector<std::vector<uint8_t>> rows;
    PngPhys phys;
};
DecodedPng readPng(const std::string& path);

// A raw PGM or PPM: header fields and the samples.
struct DecodedPnm {
    std::string magic;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxval = 0;
    std::string samples;
};
DecodedPnm readPnm(const std::string& path);

// A DOS EPS file: the 30-byte header, then the PostScript section (when given), then the
// preview (a TIFF or a metafile; none when empty).
std::string dosEps(const std::string& postScript, const std::string& preview, bool previewIsTiff);

// The bytes a writer writes for the picture (8-bit grey without palette, 24-bit RGB, or 8-bit
// palette when palette is given): fltSave with the kernel's grey conversion callbacks, or the
// colour writer at its default resolution with the tool's colour rows.
enum class Writer { grey, colour };
std::string writerOutput(const Picture& picture, const std::string& path,
                         const std::vector<PaletteEntry>& palette = {},
                         Writer writer = Writer::grey);

} // namespace clitest
