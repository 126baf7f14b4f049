// Rasterising a PostScript program in a child process with a time bound.
#include "filters/postscript/render_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "eps/filter/filter_types.h"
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

// Maps the page file and checks that it holds exactly the page its header announces.
int32_t mapPage(int pageFd, int64_t maxPageBytes, RenderedPage* page) {
    struct stat info {};
    if (fstat(pageFd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(PageHeader)))
        return RC_FAILURE;
    const auto bytes = static_cast<size_t>(info.st_size);
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, pageFd, 0);
    if (mapping == MAP_FAILED)
        return RC_NO_MEMORY;
    const auto* header = static_cast<const PageHeader*>(mapping);
    const int64_t pixelBytes = int64_t{header->width} * header->height * 3;
    if (header->magic != kPageMagic || header->width <= 0 || header->height <= 0 ||
        pixelBytes > maxPageBytes ||
        static_cast<int64_t>(bytes) != static_cast<int64_t>(sizeof(PageHeader)) + pixelBytes) {
        munmap(mapping, bytes);
        return RC_FAILURE;
    }
    page->adopt(mapping, bytes, header->width, header->height);
    return RC_OK;
}

} // namespace

RenderedPage::~RenderedPage() {
    if (mapping_ != nullptr)
        munmap(mapping_, mappedBytes_);
}

const uint8_t* RenderedPage::row(int32_t y) const {
    return static_cast<const uint8_t*>(mapping_) + sizeof(PageHeader) +
           static_cast<size_t>(y) * static_cast<size_t>(width_) * 3;
}

void RenderedPage::adopt(void* mapping, size_t mappedBytes, int32_t width, int32_t height) {
    if (mapping_ != nullptr)
        munmap(mapping_, mappedBytes_);
    mapping_ = mapping;
    mappedBytes_ = mappedBytes;
    width_ = width;
    height_ = height;
}

int32_t renderInChild(const RenderRequest& request, int32_t timeoutSeconds, RenderedPage* page) {
    const int64_t deadline = nowMilliseconds() + int64_t{timeoutSeconds} * 1000;
    FileDescriptor pageFile(memfd_create("postscript-page", MFD_CLOEXEC));
    int pipeEnds[2];
    if (pageFile.get() < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0)
        return RC_NO_MEMORY;
    FileDescriptor statusRead(pipeEnds[0]);
    FileDescriptor statusWrite(pipeEnds[1]);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return RC_NO_MEMORY;
    if (child == 0)
        runGhostscriptChild(request, parent, pageFile.get(), statusWrite.get());

    // Only the child may hold the write end, so that its death closes the pipe.
    statusWrite.reset();
    bool timedOut = false;
    int32_t code = RC_FAILURE;
    const bool arrived = awaitResult(statusRead.get(), deadline, &timedOut, &code);
    if (!arrived)
        kill(child, SIGKILL);
    reap(child);
    if (timedOut)
        return RC_TIMED_OUT;
    if (!arrived)
        return RC_FAILURE;
    if (code != RC_OK)
        return code == RC_BAD_FORMAT || code == RC_NO_MEMORY ? code : RC_FAILURE;
    return mapPage(pageFile.get(), request.maxPageBytes, page);
}
