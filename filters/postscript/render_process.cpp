// Rasterising a PostScript program in a child process with a time bound.
#include "filters/postscript/render_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "eps/filter/filter_types.h"
#include "filters/common/kernel_io.h"
#include "filters/common/sibling_results.h"
#include "filters/postscript/gs_child.h"

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

int64_t nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Waits for the child's result until the deadline. True with the code when one arrived; false
// when the deadline passed or the pipe closed without a full code (the child died).
bool awaitResult(int statusFd, int64_t deadline, bool* timedOut, int32_t* code) {
    auto* bytes = reinterpret_cast<uint8_t*>(code);
    size_t got = 0;
    *timedOut = false;
    while (got < sizeof *code) {
        const int64_t left = deadline - nowMilliseconds();
        if (left <= 0) {
            *timedOut = true;
            return false;
        }
        pollfd waitFor{statusFd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, static_cast<int>(left < 60000 ? left : 60000));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = read(statusFd, bytes + got, sizeof *code - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void reap(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Maps the page file and checks that it holds the whole page its header announces.
int32_t mapPage(int pageFd, int64_t maxPageBytes, RenderedPage* page) {
    struct stat info {};
    if (fstat(pageFd, &info) != 0 || info.st_size < static_cast<off_t>(kPageImageOffset))
        return RC_FAILURE;
    const auto bytes = static_cast<size_t>(info.st_size);
    // Populated at once: every row is read, and one call beats a fault a page.
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, pageFd, 0);
    if (mapping == MAP_FAILED)
        return RC_NO_MEMORY;
    PageHeader header{};
    std::memcpy(&header, mapping, sizeof header);
    const int64_t rowBytes = header.rowBytes;
    const bool fits = header.magic == kPageMagic && header.width > 0 && header.height > 0 &&
                      int64_t{header.width} * header.height * 3 <= maxPageBytes &&
                      rowBytes >= int64_t{header.width} * 3 &&
                      rowBytes * (header.height - 1) + int64_t{header.width} * 3 <=
                          static_cast<int64_t>(bytes - kPageImageOffset);
    if (!fits) {
        munmap(mapping, bytes);
        return RC_FAILURE;
    }
    page->adopt(mapping, bytes, header);
    return RC_OK;
}

// Memory shared with the child, for the program text.
class SharedText {
  public:
    explicit SharedText(int64_t length) : bytes_(static_cast<size_t>(length > 0 ? length : 1)) {
        void* mapping =
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        data_ = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
    }
    ~SharedText() {
        if (data_ != nullptr)
            munmap(data_, bytes_);
    }
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;
    [[nodiscard]] uint8_t* data() const { return data_; }

  private:
    size_t bytes_;
    uint8_t* data_ = nullptr;
};

} // namespace

RenderedPage::~RenderedPage() {
    if (mapping_ != nullptr)
        munmap(mapping_, mappedBytes_);
}

const uint8_t* RenderedPage::row(int32_t y) const {
    return static_cast<const uint8_t*>(mapping_) + kPageImageOffset +
           static_cast<size_t>(y) * static_cast<size_t>(rowBytes_);
}

void RenderedPage::adopt(void* mapping, size_t mappedBytes, const PageHeader& header) {
    if (mapping_ != nullptr)
        munmap(mapping_, mappedBytes_);
    mapping_ = mapping;
    mappedBytes_ = mappedBytes;
    width_ = header.width;
    height_ = header.height;
    rowBytes_ = header.rowBytes;
}

int32_t renderInChild(const RenderJob& job, RenderedPage* page) {
    const int64_t deadline = nowMilliseconds() + int64_t{job.timeoutSeconds} * 1000;
    const int64_t length = kernelFileLength(job.program);
    if (length < 0)
        return RC_READ_FAILED;
    SharedText text(length);
    FileDescriptor pageFile(memfd_create("postscript-page", MFD_CLOEXEC));
    int statusEnds[2];
    int readyEnds[2];
    if (text.data() == nullptr || pageFile.get() < 0 || pipe2(statusEnds, O_CLOEXEC) != 0)
        return RC_NO_MEMORY;
    FileDescriptor statusRead(statusEnds[0]);
    FileDescriptor statusWrite(statusEnds[1]);
    // A socket, so that telling a child that died already raises no SIGPIPE.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, readyEnds) != 0)
        return RC_NO_MEMORY;
    FileDescriptor readySend(readyEnds[0]);
    FileDescriptor readyReceive(readyEnds[1]);

    const RenderRequest request{text.data(), length, job.dpi, job.maxPageBytes};
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return RC_NO_MEMORY;
    if (child == 0)
        runGhostscriptChild(request, parent, pageFile.get(), statusWrite.get(), readyReceive.get());

    // Only the child may hold the write end, so that its death closes the pipe.
    statusWrite.reset();
    readyReceive.reset();
    const bool textRead = kernelReadExactly(job.program, text.data(), static_cast<int32_t>(length));
    const char ready = textRead ? 1 : 0;
    send(readySend.get(), &ready, 1, MSG_NOSIGNAL);
    bool timedOut = false;
    int32_t code = RC_FAILURE;
    const bool arrived = textRead && awaitResult(statusRead.get(), deadline, &timedOut, &code);
    if (!arrived)
        kill(child, SIGKILL);
    reap(child);
    if (!textRead)
        return RC_READ_FAILED;
    if (timedOut)
        return RC_TIMED_OUT;
    if (!arrived)
        return RC_FAILURE;
    if (code != RC_OK)
        return code == RC_BAD_FORMAT || code == RC_NO_MEMORY ? code : RC_FAILURE;
    return mapPage(pageFile.get(), job.maxPageBytes, page);
}
