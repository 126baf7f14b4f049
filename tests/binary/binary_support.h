// Helpers of the binary EPS tests: DOS EPS files, scratch directories, the EPS module copy
// loaded with dlopen, marker kernel operations that log what reaches them, and the base
// fixture that checks what every test must leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/binary/doubles/double_control.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"

namespace binary_test {

// The directories the build prepared: "doubles" (module copy and all three doubles),
// "doubles-missing" (no VANTRICE.DLL), "doubles-noload" (doubles without fltLoad).
std::string fixtureDir(const std::string& which);
std::string moduleFileName(); // the module copy's file name in each of them

// A fresh empty directory under this process's scratch area; BinaryTest removes the area
// after each test.
std::string scratchDir(const std::string& name);
using testsupport::wide;
std::string narrow(const std::u16string& text);
using testsupport::readBytes;
using testsupport::writeBytes;
bool exists(const std::string& path);
std::vector<std::string> entriesOf(const std::string& directory);
std::string currentDirectory();
std::string realPath(const std::string& path);
void copyFile(const std::string& from, const std::string& to);

// A DOS EPS binary file: the 30-byte header, then the sections in the order given. An empty
// section gets offset 0 and length 0.
struct EpsSections {
    std::string postScript;
    std::string wmf;
    std::string tiff;
};
std::string binaryEps(const EpsSections& sections);
// Sample sections, each longer than 30 bytes and telling itself apart by its first 8.
std::string postScriptSection();
std::string wmfSection();
std::string tiffSection();
// Header field offsets, for files whose header says something else.
enum HeaderField : int {
    kPostScriptOffset = 4,
    kPostScriptLength = 8,
    kWmfOffset = 12,
    kWmfLength = 16,
    kTiffOffset = 20,
    kTiffLength = 24
};
uint32_t headerField(const std::string& file, HeaderField field);
void setHeaderField(std::string& file, HeaderField field, uint32_t value);
std::string sectionOf(const std::string& file, HeaderField offsetField);

// The EPS module copy, opened with dlopen so that its load hook runs, closed on destruction.
class LoadedModule {
  public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    bool ok() const { return handle_ != nullptr && info_ != nullptr && load_ != nullptr; }
    int32_t fltInfo(FilterInfoParams* params) const { return info_(params); }
    int32_t fltLoad(FilterLoadParams* params) const { return load_(params); }
    void close();

  private:
    void* handle_ = nullptr;
    FilterInfoEntry info_ = nullptr;
    FilterLoadEntry load_ = nullptr;
};

// The kernel's open, seek and close operations and their data in force right now.
struct OperationsInForce {
    KernelOpenOp open;
    KernelSeekOp seek;
    KernelCloseOp close;
    uintptr_t openData;
    uintptr_t seekData;
    uintptr_t closeData;
};
OperationsInForce operationsInForce();

// Marker operations: forward to the kernel's own and log "open", "seek OFFSET ORIGIN DATA ->
// RESULT", "read COUNT -> RESULT" and "close". Installed through kernelRedirectIO over the
// kernel's own operations, with kMarkerData as their user data.
inline constexpr uintptr_t kMarkerData = 0x5EC7;
void installMarkers();
void removeMarkers();
bool markersInForce();
std::vector<std::string>& markerLog();

// Kernel trace events "operation value", from the kernel's trace hook.
void startTrace();
std::vector<std::string> stopTrace();
int countOf(const std::vector<std::string>& events, const std::string& prefix);

// Sets $TMPDIR for the test's lifetime and restores it afterwards; null unsets it.
class ScopedTmpdir {
  public:
    explicit ScopedTmpdir(const char* value);
    ~ScopedTmpdir();
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

  private:
    bool had_ = false;
    std::string previous_;
};

// Resets the kernel's test controls and the doubles, installs the markers, and afterwards
// checks that the test left no allocation, no open handle, the markers in force and the
// current directory as it found them.
class BinaryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The same checks, for use between the steps of one test.
    void expectClean(const std::string& where) const;
    DoubleControl& sibling(int32_t index) const { return *doubleControl(index); }

    std::string startDirectory_;
};

// Opens path through the kernel, probes it with the module and closes it again.
struct ProbeRun {
    FilterInfoParams params{};
    KernelHandle handle = KERNEL_NO_HANDLE;
    int32_t result = 0;
};
void probe(const LoadedModule& module, const std::string& path, FileInfoRecord* info,
           LoadOptions* options, ProbeRun* run);

// A row callback that counts calls and remembers what it got.
struct RowSeen {
    int32_t calls = 0;
    FileInfoRecord* fileInfo = nullptr;
    BitmapRecord* bitmap = nullptr;
    uintptr_t userData = 0;
};
int32_t recordRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                  uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData);
RowSeen& rowSeen();

} // namespace binary_test
