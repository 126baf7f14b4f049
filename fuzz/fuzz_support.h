// Helpers shared by the fuzz targets: the input as a file the kernel opens by name, options
// taken from the end of the input, and checks that a call left the kernel as it found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "eps/kernel/kernel.h"

// Stops the run with a message when a property of the module does not hold. Used in place of
// assert so that release builds check too.
#define FUZZ_REQUIRE(condition) ((condition) ? (void)0 : fuzz::fail(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] void fail(const char* condition, const char* file, int line);

// A file held in memory (memfd) that the kernel opens through its /proc/self/fd name, so no
// input ever touches the disk. Each input replaces the whole content.
class MemoryFile {
  public:
    explicit MemoryFile(const char* label);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void assign(const uint8_t* data, size_t size);
    std::string contents() const;
    const char16_t* name() const { return name_.c_str(); }
    const std::string& path() const { return path_; } // the same name in UTF-8

  private:
    int fd_ = -1;
    std::u16string name_;
    std::string path_;
};

// Reads option bytes from the end of the input; what remains in front is the content.
// Missing bytes read as 0, so a short input still runs with every option off.
class TailOptions {
  public:
    TailOptions(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte();
    uint16_t u16();
    const uint8_t* content() const { return data_; }
    size_t contentSize() const { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// What a call into the module must give back: the file operations in force (with their user
// data), the kernel blocks and handles held, and the files in the temporary directory.
struct KernelState {
    KernelOpenOp openOp = nullptr;
    KernelReadOp readOp = nullptr;
    KernelWriteOp writeOp = nullptr;
    KernelSeekOp seekOp = nullptr;
    KernelCloseOp closeOp = nullptr;
    uintptr_t data[5] = {};
    int32_t liveAllocations = 0;
    int32_t openHandles = 0;
    int32_t temporaryFiles = 0;
};

// Reads the operations in force by exchanging them for the kernel's own and exchanging back.
KernelState captureKernel();
void requireKernelUnchanged(const KernelState& before);

// Points TMPDIR at a fresh private directory (once per process) and returns it; the module's
// temporary files go there, so the checks can see every one of them.
const std::string& privateTemporaryDirectory();
int32_t countTemporaryFiles();

} // namespace fuzz
