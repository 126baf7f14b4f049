// Calling a sibling filter module the way the kernel does: loaded with dlopen from the module
// directory, fltInfo on a kernel handle, fltLoad with a recording row callback into a kernel
// bitmap. Also a section window of the test's own, so that a sibling can be called on a
// section inside a larger file, and a scratch directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "eps/kernel/kernel.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"
#include "tests/support/scratch_dir.h"

namespace siblingtest {

using testsupport::heldResources;
using testsupport::HeldResources;
using testsupport::openKernelFile;
using testsupport::readBytes;
using testsupport::writeBytes;

struct SiblingModule {
    void* handle = nullptr;
    FilterInfoEntry info = nullptr;
    FilterLoadEntry load = nullptr;
    FilterSaveEntry save = nullptr;
};

// The module file of that name in the build's module directory; entries null when missing.
SiblingModule openSibling(const char* fileName);

class ScratchDir : public testsupport::ScratchDir {
  public:
    ScratchDir() : testsupport::ScratchDir("sibling-test") {}
};

// A file of the shared corpus of EPS files from other projects.
std::string corpusFile(const std::string& name);

// Runs a shell command; its exit status (-1 when it did not exit normally).
int runCommand(const std::string& command);

struct ProbeResult {
    int32_t result = RC_FAILURE;
    FileInfoRecord info{};
    bool handleStillOpen = false; // fltInfo must not close the caller's handle
};

// fltInfo on a fresh kernel handle of path.
ProbeResult probeFile(const SiblingModule& module, const std::string& path,
                      LoadOptions* options = nullptr);

// What fltLoad delivered: its result, the bitmap it set up, and every row call.
struct LoadResult {
    int32_t result = RC_FAILURE;
    BitmapRecord bitmap{};
    std::vector<uint32_t> flags;
    std::vector<int32_t> rowIndices;
    ~LoadResult();
    LoadResult() = default;
    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;
    LoadResult(LoadResult&& other) noexcept;
};

struct LoadControls {
    LoadOptions* options = nullptr;
    int32_t stopAtRow = -1; // the callback returns stopResult on that row
    int32_t stopResult = RC_FAILURE;
    bool bitmapHasStorage = false; // bitmap set up beforehand at presetWidth x presetHeight
    int32_t presetWidth = 0;
    int32_t presetHeight = 0;
};

// fltLoad on path, rows stored into a kernel bitmap.
LoadResult loadFile(const SiblingModule& module, const std::string& path,
                    const LoadControls& controls = {});

// The bitmap's pixels as RGB triples, through its palette for 1, 4 and 8 bits.
std::vector<uint8_t> bitmapRgb(const BitmapRecord& bitmap);

// While it lives, the kernel's open, seek and close operations show the section
// [offset, offset + length) of handle as a whole file (length -1: to the end), as the EPS
// module's section window does.
class TestWindow {
  public:
    TestWindow(KernelHandle handle, int32_t offset, int32_t length);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

  private:
    // Before the exchange: the window's operations; after it: those that were in force.
    KernelOpenOp openOp_;
    KernelSeekOp seekOp_;
    KernelCloseOp closeOp_;
    uintptr_t openData_;
    uintptr_t seekData_;
    uintptr_t closeData_;
    KernelHandle handle_;
    int32_t offset_;
    int32_t length_;

    void exchange();
    static KernelHandle windowOpen(const char16_t*, int32_t, int32_t, uintptr_t data);
    static int32_t windowSeek(KernelHandle, int32_t offset, int32_t origin, uintptr_t data);
    static int32_t windowClose(KernelHandle, uintptr_t);
};

struct DosEpsSections {
    uint32_t postScriptOffset = 0, postScriptLength = 0;
    uint32_t wmfOffset = 0, wmfLength = 0;
    uint32_t tiffOffset = 0, tiffLength = 0;
};
// The DOS EPS binary header of the file; all zero when it has none.
DosEpsSections readDosEpsHeader(const std::string& path);

// fltInfo and fltLoad on one section of a file, through a TestWindow, as the EPS module calls
// a sibling on a preview or the PostScript part.
ProbeResult probeSection(const SiblingModule& module, const std::string& path, uint32_t offset,
                         int32_t length);
LoadResult loadSection(const SiblingModule& module, const std::string& path, uint32_t offset,
                       int32_t length);

} // namespace siblingtest
