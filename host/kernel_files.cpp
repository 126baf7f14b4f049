// Kernel files: a handle table of buffered POSIX files, and the exchangeable open, read,
// write, seek and close operations behind the public calls.
//
// Each file keeps one buffer window [bufferStart, bufferStart + bufferLength) that serves
// reads and collects writes, so that one-byte reads, a one-byte step back and 122-byte writes
// cost a copy, not a system call. While the position stands inside the window, a read cursor
// points at it, so that a one-byte read is a compare, a load and a store.
//
// Pipes, sockets and character devices cannot seek: such a file is read or written in
// sequence. A seek may then only move within the window, which keeps the last few kilobytes
// read so that a step back still works, and anything that needs more says so with -1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "host/disk_reserve.h"
#include "host/kernel_state.h"
#include "host/obrilk.h"
#include "host/read_ahead.h"
#include "host/system_io.h"
#include "platform/utf16.h"

namespace {

constexpr int64_t kBufferCapacity = 64 * 1024;
// What a stream's window keeps of the bytes before a refill, for steps back across it.
constexpr int64_t kStreamKeptBytes = 4 * 1024;
// Files read in order get a read-ahead from this size on; below it a whole read is a few
// milliseconds, not worth a thread.
constexpr int64_t kReadAheadFileBytes = int64_t{8} << 20;

struct KernelFile {
    // While cursor is set, the position is bufferStart + (cursor - buffer) and the bytes from
    // cursor up to limit are in the window; position is then stale. Both are null while the
    // position stands for itself. Every operation but the one-byte read settles the cursor
    // first; reads and seeks attach it again last, writes leave it detached.
    const uint8_t* cursor = nullptr;
    const uint8_t* limit = nullptr;
    int fd = -1;
    int64_t position = 0;    // logical position, while there is no cursor
    int64_t bufferStart = 0; // file offset of buffer[0]
    int64_t bufferLength = 0;
    int64_t dirtyBegin = 0; // dirty bytes within the buffer: [dirtyBegin, dirtyEnd)
    int64_t dirtyEnd = 0;
    int64_t sizeOnDisk = 0;
    bool writable = false; // opened for writing; writes to other files are refused at once
    bool failed = false;   // a write-back failed; later writes and the close report failure
    // A file that cannot seek. Its window ends where reading has got to, or begins where
    // writing has got to: streamOffset, the bytes that have passed through the descriptor.
    bool stream = false;
    int64_t streamOffset = 0;
    obrilk::DiskReserve reserve;
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[kBufferCapacity]};
    // Large regular files opened for reading alone; it must go before the descriptor does.
    std::unique_ptr<obrilk::ReadAhead> readAhead;
};

// At namespace scope rather than in a function: every read and write looks a handle up here,
// and a function's static would cost a guard test each time.
std::vector<std::unique_ptr<KernelFile>> gFileTable;

std::vector<std::unique_ptr<KernelFile>>& fileTable() {
    return gFileTable;
}

KernelFile* fileOf(KernelHandle handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= gFileTable.size())
        return nullptr;
    return gFileTable[static_cast<size_t>(handle)].get();
}

// Writes the cursor's position back and detaches it.
void settle(KernelFile& file) {
    if (file.cursor == nullptr)
        return;
    file.position = file.bufferStart + (file.cursor - file.buffer.get());
    file.cursor = file.limit = nullptr;
}

// Points the cursor at the position when the window holds the byte there.
void attach(KernelFile& file) {
    const int64_t inWindow = file.position - file.bufferStart;
    if (inWindow < 0 || inWindow >= file.bufferLength)
        return;
    file.cursor = file.buffer.get() + inWindow;
    file.limit = file.buffer.get() + file.bufferLength;
}

// Writes count bytes that stand at offset of the file to it: at that offset, booking disk
// ahead when they reach past the end; on a stream only where writing has got to.
bool writeBack(KernelFile& file, const uint8_t* data, int64_t count, int64_t offset) {
    auto& state = obrilk::testState();
    ++state.writeBackCalls;
    if (obrilk::countdownHits(state.failWriteBackAt))
        return obrilk::noteFailure(ENOSPC);
    if (file.stream) {
        if (offset != file.streamOffset)
            return obrilk::noteFailure(ESPIPE);
        if (!obrilk::writeOn(file.fd, data, count))
            return false;
        file.streamOffset += count;
        return true;
    }
    if (offset + count > file.sizeOnDisk)
        obrilk::reserveAhead(file.fd, file.reserve, offset, offset + count);
    return obrilk::writeAt(file.fd, data, count, offset);
}

bool flush(KernelFile& file) {
    if (file.dirtyEnd <= file.dirtyBegin)
        return true;
    const bool ok = writeBack(file, file.buffer.get() + file.dirtyBegin,
                              file.dirtyEnd - file.dirtyBegin, file.bufferStart + file.dirtyBegin);
    if (ok)
        file.sizeOnDisk = std::max(file.sizeOnDisk, file.bufferStart + file.dirtyEnd);
    file.dirtyBegin = file.dirtyEnd = 0;
    if (!ok)
        file.failed = true;
    return ok;
}

// Starts an empty window at the current position.
bool moveWindow(KernelFile& file) {
    const bool ok = flush(file);
    file.bufferStart = file.position;
    file.bufferLength = 0;
    return ok;
}

// A stream's next bytes, after what its window keeps of the bytes before them. The position
// stands at the end of the window. Returns the bytes that arrived, or -1.
int64_t refillStream(KernelFile& file) {
    // What went out cannot be read back, and bytes that went by cannot be reached again.
    if (file.writable || file.position != file.streamOffset) {
        (void)obrilk::noteFailure(file.writable ? EBADF : ESPIPE);
        return -1;
    }
    const int64_t kept = std::min(file.bufferLength, kStreamKeptBytes);
    std::memmove(file.buffer.get(), file.buffer.get() + file.bufferLength - kept,
                 static_cast<size_t>(kept));
    file.bufferStart = file.streamOffset - kept;
    file.bufferLength = kept;
    int64_t got = 0;
    if (!obrilk::readOn(file.fd, file.buffer.get() + kept, kBufferCapacity - kept, &got))
        return -1;
    file.bufferLength += got;
    file.streamOffset += got;
    return got;
}

// An empty window says nothing about the size: reading past the end leaves one there.
int64_t fileSize(const KernelFile& file) {
    if (file.bufferLength == 0)
        return file.sizeOnDisk;
    return std::max(file.sizeOnDisk, file.bufferStart + file.bufferLength);
}

// Reads count bytes at offset from the file, or from what was read ahead of it. Only callers
// that read in blocks larger than the window start a read-ahead: they move bulk data, which the
// copy out of the page cache paces; a caller that reads through the window parses as it goes
// (a 96 MB hex EPS loaded by the EPS module took as long with it as without, 35 ms).
bool readThrough(KernelFile& file, uint8_t* out, int64_t count, int64_t offset, int64_t* got,
                 bool bulk) {
    // A read that takes the file to its end leaves nothing to read ahead.
    const bool mayStart = bulk && offset + count < file.sizeOnDisk;
    if (file.readAhead != nullptr &&
        file.readAhead->take(file.fd, out, count, offset, got, mayStart))
        return true;
    return obrilk::readAt(file.fd, out, count, offset, got);
}

int32_t readSettledFile(KernelFile& file, uint8_t* out, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t inWindow = file.position - file.bufferStart;
        if (inWindow >= 0 && inWindow < file.bufferLength) {
            const int64_t n = std::min(count - done, file.bufferLength - inWindow);
            std::memcpy(out + done, file.buffer.get() + inWindow, static_cast<size_t>(n));
            done += n;
            file.position += n;
            continue;
        }
        if (file.stream) {
            const int64_t got = refillStream(file);
            if (got < 0)
                return done > 0 ? static_cast<int32_t>(done) : -1;
            if (got == 0)
                break;
            continue;
        }
        if (!moveWindow(file))
            return -1;
        if (count - done >= kBufferCapacity) {
            // Large reads go straight into the caller's buffer.
            int64_t got = 0;
            if (!readThrough(file, out + done, count - done, file.position, &got, true))
                return done > 0 ? static_cast<int32_t>(done) : -1;
            done += got;
            file.position += got;
            break;
        }
        int64_t got = 0;
        if (!readThrough(file, file.buffer.get(), kBufferCapacity, file.position, &got, false))
            return done > 0 ? static_cast<int32_t>(done) : -1;
        file.bufferLength = got;
        if (got == 0)
            break;
    }
    return static_cast<int32_t>(done);
}

// Kept out of line, so that the one-byte path of readOwnFile stays a handful of instructions.
[[gnu::noinline]] int32_t readFile(KernelFile& file, uint8_t* out, int64_t count) {
    settle(file);
    const int32_t result = readSettledFile(file, out, count);
    attach(file);
    return result;
}

// Adds [begin, end) of the window to its dirty range.
void markDirty(KernelFile& file, int64_t begin, int64_t end) {
    if (file.dirtyEnd <= file.dirtyBegin) {
        file.dirtyBegin = begin;
        file.dirtyEnd = end;
    } else {
        file.dirtyBegin = std::min(file.dirtyBegin, begin);
        file.dirtyEnd = std::max(file.dirtyEnd, end);
    }
    file.bufferLength = std::max(file.bufferLength, end);
}

int32_t writeSettledFile(KernelFile& file, const uint8_t* data, int64_t count) {
    if (!file.writable || file.failed)
        return -1;
    if (file.position + count > INT32_MAX)
        return -1;
    int64_t done = 0;
    while (done < count) {
        int64_t inWindow = file.position - file.bufferStart;
        if (inWindow < 0 || inWindow > file.bufferLength || inWindow >= kBufferCapacity) {
            if (!moveWindow(file))
                return -1;
            inWindow = 0;
        }
        if (inWindow == 0 && file.bufferLength == 0 && count - done >= kBufferCapacity) {
            // Large writes go straight to the file.
            if (!writeBack(file, data + done, count - done, file.position)) {
                file.failed = true;
                return done > 0 ? static_cast<int32_t>(done) : -1;
            }
            file.position += count - done;
            file.sizeOnDisk = std::max(file.sizeOnDisk, file.position);
            done = count;
            break;
        }
        const int64_t n = std::min(count - done, kBufferCapacity - inWindow);
        std::memcpy(file.buffer.get() + inWindow, data + done, static_cast<size_t>(n));
        markDirty(file, inWindow, inWindow + n);
        file.position += n;
        done += n;
    }
    return static_cast<int32_t>(done);
}

// Kept out of line, so that the small-write path of writeOwnFile stays short.
[[gnu::noinline]] int32_t writeFile(KernelFile& file, const uint8_t* data, int64_t count) {
    settle(file);
    return writeSettledFile(file, data, count);
}

// The kernel's own read. A byte inside the window, which is what nearly every one-byte read of
// the statement reader finds, is served without a call.
inline int32_t readOwnFile(KernelHandle handle, void* buffer, int32_t count) {
    KernelFile* file = fileOf(handle);
    if (file == nullptr || buffer == nullptr || count < 0)
        return -1;
    if (count == 1 && file->cursor < file->limit) {
        *static_cast<uint8_t*>(buffer) = *file->cursor++;
        return 1;
    }
    return readFile(*file, static_cast<uint8_t*>(buffer), count);
}

// The kernel's own write. A write smaller than the window that fits in it from the current
// position, as the writer's lines do until the window is full, is a copy and no more.
inline int32_t writeOwnFile(KernelHandle handle, const void* buffer, int32_t count) {
    KernelFile* file = fileOf(handle);
    if (file == nullptr || buffer == nullptr || count < 0)
        return -1;
    settle(*file);
    const int64_t start = file->position - file->bufferStart;
    if (file->writable && !file->failed && file->position + count <= INT32_MAX && count > 0 &&
        count < kBufferCapacity && start >= 0 && start <= file->bufferLength &&
        count <= kBufferCapacity - start) {
        std::memcpy(file->buffer.get() + start, buffer, static_cast<size_t>(count));
        markDirty(*file, start, start + count);
        file->position += count;
        return count;
    }
    return writeFile(*file, static_cast<const uint8_t*>(buffer), count);
}

struct Operations {
    KernelOpenOp open = kernelFileOpen;
    KernelReadOp read = kernelFileRead;
    KernelWriteOp write = kernelFileWrite;
    KernelSeekOp seek = kernelFileSeek;
    KernelCloseOp close = kernelFileClose;
    uintptr_t openData = 0;
    uintptr_t readData = 0;
    uintptr_t writeData = 0;
    uintptr_t seekData = 0;
    uintptr_t closeData = 0;
};

Operations& operations() {
    static Operations ops;
    return ops;
}

// Whether a read operation other than the kernel's own is in force; kept beside the operations,
// so that kernelRead tests one flag instead of comparing addresses.
bool gReadRedirected = false;

// kernelRead after its count: the trace hook, the short-read countdown, then the operation in
// force. Kept out of line, so that kernelRead's one-byte path needs no stack frame.
[[gnu::noinline]] int32_t readCounted(KernelHandle handle, void* buffer, int32_t count) {
    obrilk::trace("read", handle);
    if (obrilk::countdownHits(obrilk::testState().shortReadAt))
        count /= 2;
    const Operations& ops = operations();
    if (!gReadRedirected)
        return readOwnFile(handle, buffer, count);
    return ops.read(handle, buffer, count, ops.readData);
}

template <typename T> void exchange(T* variable, T& inForce) {
    if (variable != nullptr)
        std::swap(*variable, inForce);
}

} // namespace

extern "C" {

KernelHandle kernelFileOpen(const char16_t* name, int32_t flags, int32_t mode, uintptr_t) {
    if (name == nullptr || name[0] == 0)
        return KERNEL_NO_HANDLE;
    int openFlags = O_CLOEXEC;
    if ((flags & KERNEL_OPEN_CREATE) != 0)
        openFlags |= O_CREAT | O_RDWR; // emptied below
    else if ((flags & KERNEL_OPEN_READWRITE) != 0)
        openFlags |= O_RDWR;
    else
        openFlags |= O_RDONLY;
    const mode_t permissions = (mode & KERNEL_MODE_WRITABLE) != 0 ? 0666 : 0444;
    std::string path;
    if (!nativeName(name, &path)) {
        (void)obrilk::noteFailure(EILSEQ);
        return KERNEL_NO_HANDLE;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), openFlags, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        (void)obrilk::noteFailure();
        return KERNEL_NO_HANDLE;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        (void)obrilk::noteFailure(S_ISDIR(info.st_mode) ? EISDIR : errno);
        ::close(fd);
        return KERNEL_NO_HANDLE;
    }
    // A created file is emptied only when it holds something: on ext4, truncating even an empty
    // file (O_TRUNC) makes its close write the new data back at once, which for the tool's
    // outputs, always new temporary files, is a wait for nothing.
    if ((flags & KERNEL_OPEN_CREATE) != 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (ftruncate(fd, 0) != 0) {
            (void)obrilk::noteFailure();
            ::close(fd);
            return KERNEL_NO_HANDLE;
        }
        info.st_size = 0;
    }
    auto file = std::make_unique<KernelFile>();
    file->fd = fd;
    file->stream = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
    file->sizeOnDisk = S_ISREG(info.st_mode) ? info.st_size : 0;
    file->writable = (openFlags & O_RDWR) != 0;
    if (!file->writable && S_ISREG(info.st_mode) && info.st_size >= kReadAheadFileBytes)
        file->readAhead = std::make_unique<obrilk::ReadAhead>();

    auto& table = fileTable();
    auto slot = std::find(table.begin(), table.end(), nullptr);
    if (slot == table.end()) {
        if (table.size() >= INT32_MAX) {
            (void)obrilk::noteFailure(EMFILE);
            ::close(fd);
            return KERNEL_NO_HANDLE;
        }
        table.push_back(std::move(file));
        slot = table.end() - 1;
    } else {
        *slot = std::move(file);
    }
    ++obrilk::testState().openHandles;
    return static_cast<KernelHandle>(slot - table.begin());
}

int32_t kernelFileRead(KernelHandle handle, void* buffer, int32_t count, uintptr_t) {
    return readOwnFile(handle, buffer, count);
}

int32_t kernelFileWrite(KernelHandle handle, const void* buffer, int32_t count, uintptr_t) {
    return writeOwnFile(handle, buffer, count);
}

int32_t kernelFileSeek(KernelHandle handle, int32_t offset, int32_t origin, uintptr_t) {
    KernelFile* file = fileOf(handle);
    if (file == nullptr)
        return -1;
    settle(*file);
    int64_t base = 0;
    switch (origin) {
    case KERNEL_SEEK_SET:
        base = 0;
        break;
    case KERNEL_SEEK_CUR:
        base = file->position;
        break;
    case KERNEL_SEEK_END:
        base = fileSize(*file);
        break;
    default:
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX)
        return -1;
    // A stream reaches only what its window holds, and its end is not known.
    if (file->stream && (origin == KERNEL_SEEK_END || target < file->bufferStart ||
                         target > file->bufferStart + file->bufferLength)) {
        (void)obrilk::noteFailure(ESPIPE);
        return -1;
    }
    file->position = target;
    attach(*file);
    return static_cast<int32_t>(target);
}

int32_t kernelFileClose(KernelHandle handle, uintptr_t) {
    KernelFile* file = fileOf(handle);
    if (file == nullptr)
        return -1;
    (void)flush(*file);
    file->readAhead.reset();
    obrilk::releaseReserve(file->fd, file->reserve);
    // The descriptor is gone whatever close says, EINTR included: it is not retried.
    const bool closed = ::close(file->fd) == 0 || obrilk::noteFailure();
    const bool written = !file->failed;
    fileTable()[static_cast<size_t>(handle)].reset();
    --obrilk::testState().openHandles;
    return written && closed ? 0 : -1;
}

KernelHandle kernelOpen(const char16_t* name, int32_t flags, int32_t mode) {
    auto& state = obrilk::testState();
    ++state.openCalls;
    KernelHandle handle = KERNEL_NO_HANDLE;
    if (!obrilk::countdownHits(state.failOpenAt)) {
        const Operations& ops = operations();
        handle = ops.open(name, flags, mode, ops.openData);
    }
    obrilk::trace("open", handle);
    return handle;
}

int32_t kernelClose(KernelHandle handle) {
    obrilk::trace("close", handle);
    const Operations& ops = operations();
    return ops.close(handle, ops.closeData);
}

int32_t kernelRead(KernelHandle handle, void* buffer, int32_t count) {
    auto& state = obrilk::testState();
    ++state.readCalls;
    // The statement reader makes a call per byte of the file: with no trace hook, no short read
    // pending and the kernel's own read in force, a byte under the cursor is served here.
    if (state.trace == nullptr && state.shortReadAt <= 0 && !gReadRedirected && count == 1) {
        KernelFile* file = fileOf(handle);
        if (file != nullptr && buffer != nullptr && file->cursor < file->limit) {
            *static_cast<uint8_t*>(buffer) = *file->cursor++;
            return 1;
        }
    }
    return readCounted(handle, buffer, count);
}

int32_t kernelWrite(KernelHandle handle, const void* buffer, int32_t count) {
    auto& state = obrilk::testState();
    ++state.writeCalls;
    obrilk::trace("write", handle);
    if (obrilk::countdownHits(state.shortWriteAt))
        count /= 2;
    const Operations& ops = operations();
    // While the kernel's own write is in force it is called directly, with its small-write path
    // inlined: the writer makes a call per line.
    if (ops.write == kernelFileWrite)
        return writeOwnFile(handle, buffer, count);
    return ops.write(handle, buffer, count, ops.writeData);
}

int32_t kernelSeek(KernelHandle handle, int32_t offset, int32_t origin) {
    obrilk::trace("seek", handle);
    const Operations& ops = operations();
    return ops.seek(handle, offset, origin, ops.seekData);
}

int32_t kernelLastFileError(void) {
    return obrilk::lastFailure();
}

void kernelClearFileError(void) {
    obrilk::clearFailure();
}

int32_t kernelRedirectIO(KernelOpenOp* openOp, KernelReadOp* readOp, KernelWriteOp* writeOp,
                         KernelSeekOp* seekOp, KernelCloseOp* closeOp, uintptr_t* openData,
                         uintptr_t* readData, uintptr_t* writeData, uintptr_t* seekData,
                         uintptr_t* closeData) {
    obrilk::trace("redirect", 0);
    Operations& ops = operations();
    exchange(openOp, ops.open);
    exchange(readOp, ops.read);
    exchange(writeOp, ops.write);
    exchange(seekOp, ops.seek);
    exchange(closeOp, ops.close);
    exchange(openData, ops.openData);
    exchange(readData, ops.readData);
    exchange(writeData, ops.writeData);
    exchange(seekData, ops.seekData);
    exchange(closeData, ops.closeData);
    gReadRedirected = ops.read != kernelFileRead;
    return RC_OK;
}

} // extern "C"
