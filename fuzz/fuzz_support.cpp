/*
 * Gives fuzz targets their input as a file, options cut from its tail, and a before-and-after
 * comparison of the kernel's state. A target captures the state, makes its calls and then requires
 * it unchanged; a mismatch aborts the process, as does a failed system call checked here. The
 * count of temporary files relies on TMPDIR pointing at a private directory, which the first
 * request for that directory creates.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/obrilk.h"
#include "host/test_controls.h"

namespace fuzz {

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

MemoryFile::MemoryFile(const char* label) {
    fd_ = memfd_create(label, MFD_CLOEXEC);
    FUZZ_REQUIRE(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    // Widened one char at a time, which is correct because the path is plain ASCII.
    name_.assign(path_.begin(), path_.end());
}

MemoryFile::~MemoryFile() {
    close(fd_);
}

void MemoryFile::assign(const uint8_t* data, size_t size) {
    // Emptied first, so that a shorter input leaves no tail of the previous one.
    FUZZ_REQUIRE(ftruncate(fd_, 0) == 0);
    size_t done = 0;
    while (done < size) {
        // May write less than asked, hence the loop; the explicit offset leaves the descriptor's
        // own position alone.
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        FUZZ_REQUIRE(n > 0);
        done += static_cast<size_t>(n);
    }
}

std::string MemoryFile::contents() const {
    std::string text;
    char chunk[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd_, chunk, sizeof chunk, offset);
        FUZZ_REQUIRE(n >= 0);
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

// Shrinks the content by the byte it takes, so the order of calls decides which byte serves which
// option, and content() is final only after the last of them.
uint8_t TailOptions::byte() {
    if (size_ == 0)
        return 0;
    --size_;
    return data_[size_];
}

uint16_t TailOptions::u16() {
    // The last byte is the low one: a tail of 0x12 0x34 gives 0x1234. With a single byte left, the
    // high half is 0.
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
}

KernelState captureKernel() {
    KernelState state;
    state.openOp = kernelFileOpen;
    state.readOp = kernelFileRead;
    state.writeOp = kernelFileWrite;
    state.seekOp = kernelFileSeek;
    state.closeOp = kernelFileClose;
    // The first exchange puts the kernel's own operations in force and hands back the ones
    // that were; copies of those are kept, and the second exchange restores them.
    KernelState swapped = state;
    // Points into swapped, so each exchange also replaces the five user data values there; the
    // first one passes zeros.
    uintptr_t* d = swapped.data;
    (void)kernelRedirectIO(&swapped.openOp, &swapped.readOp, &swapped.writeOp, &swapped.seekOp,
                           &swapped.closeOp, &d[0], &d[1], &d[2], &d[3], &d[4]);
    // Copies the whole struct, counts included, so the counts can only be filled in after this.
    state = swapped;
    (void)kernelRedirectIO(&swapped.openOp, &swapped.readOp, &swapped.writeOp, &swapped.seekOp,
                           &swapped.closeOp, &d[0], &d[1], &d[2], &d[3], &d[4]);
    state.liveAllocations = kernelTestLiveAllocations();
    state.openHandles = kernelTestOpenHandles();
    state.temporaryFiles = countTemporaryFiles();
    return state;
}

// Captures again by the same exchange and compares field by field, so a leftover shows as a
// differing count, not as which block, handle or file it was.
void requireKernelUnchanged(const KernelState& before) {
    const KernelState after = captureKernel();
    FUZZ_REQUIRE(after.openOp == before.openOp);
    FUZZ_REQUIRE(after.readOp == before.readOp);
    FUZZ_REQUIRE(after.writeOp == before.writeOp);
    FUZZ_REQUIRE(after.seekOp == before.seekOp);
    FUZZ_REQUIRE(after.closeOp == before.closeOp);
    for (int i = 0; i < 5; ++i)
        FUZZ_REQUIRE(after.data[i] == before.data[i]);
    FUZZ_REQUIRE(after.liveAllocations == before.liveAllocations);
    FUZZ_REQUIRE(after.openHandles == before.openHandles);
    FUZZ_REQUIRE(after.temporaryFiles == before.temporaryFiles);
}

const std::string& privateTemporaryDirectory() {
    // Never destroyed: the exit handler below still needs it after static destructors ran.
    static const std::string* const directory = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(
            std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/eps-fuzz-XXXXXX");
        // Replaces the X's in the string itself, so from here on pattern holds the real directory
        // name.
        FUZZ_REQUIRE(mkdtemp(pattern->data()) != nullptr);
        FUZZ_REQUIRE(setenv("TMPDIR", pattern->c_str(), 1) == 0);
        // Removed at exit when empty; a file left behind keeps it for inspection.
        std::atexit([] { (void)rmdir(privateTemporaryDirectory().c_str()); });
        return pattern;
    }();
    return *directory;
}

int32_t countTemporaryFiles() {
    DIR* dir = opendir(privateTemporaryDirectory().c_str());
    FUZZ_REQUIRE(dir != nullptr);
    int32_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        // Every directory lists these two names, so an empty one counts as 0.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            ++count;
    }
    closedir(dir);
    return count;
}

} // namespace fuzz
