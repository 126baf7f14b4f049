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
#include <cstdio>
#include <cstring>
#include <ctime>

#include "eps/filter/filter_types.h"
#include "filters/common/kernel_io.h"
#include "filters/common/sibling_results.h"
#include "filters/postscript/child_process.h"
#include "filters/postscript/gs_child.h"
#include "host/failure_note.h"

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

// Waits for the child's report until the deadline. True when a whole one arrived; false when
// the deadline passed or the pipe closed first (the child died).
bool awaitReport(int statusFd, int64_t deadline, bool* timedOut, ChildReport* report) {
    auto* bytes = reinterpret_cast<uint8_t*>(report);
    size_t got = 0;
    *timedOut = false;
    while (got < sizeof *report) {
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
        const ssize_t n = read(statusFd, bytes + got, sizeof *report - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    report->text[sizeof report->text - 1] = '\0';
    return true;
}

// The child's wait status; 0 when it cannot be had.
int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    return status;
}

// Notes how a child that sent no report ended: by a signal (a crash, or a kill from outside,
// such as the system's out-of-memory killer) or by exiting.
void noteChildEnd(int status) {
    char text[KERNEL_NOTE_CHARS];
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        std::snprintf(text, sizeof text,
                      "the PostScript interpreter's process %s (signal %d, SIG%s: %s)",
                      signal == SIGKILL || signal == SIGTERM ? "was killed" : "crashed", signal,
                      name != nullptr ? name : "?", strsignal(signal));
    } else {
        std::snprintf(text, sizeof text,
                      "the PostScript interpreter's process ended without a result (exit "
                      "status %d)",
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    kernelNoteFailure(KERNEL_CAUSE_CHILD_ENDED, text);
}

// Maps the page file and checks that it holds the whole page of the requested size.
int32_t mapPage(int pageFd, const RenderRequest& request, RenderedPage* page) {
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
    const int64_t pixelBytes = request.transparent ? 4 : 3;
    const bool fits = header.magic == kPageMagic && header.width == request.width &&
                      header.height == request.height && header.bytesPerPixel == pixelBytes &&
                      rowBytes >= int64_t{header.width} * pixelBytes &&
                      rowBytes * (header.height - 1) + int64_t{header.width} * pixelBytes <=
                          static_cast<int64_t>(bytes - kPageImageOffset);
    if (!fits) {
        munmap(mapping, bytes);
        return RC_FAILURE;
    }
    page->adopt(mapping, bytes, header);
    return RC_OK;
}

// The program text in a memory file that the child runs as a file, mapped here for the parent
// to fill.
class SharedText {
  public:
    explicit SharedText(int64_t length)
        : fd_(memfd_create("postscript-program", MFD_CLOEXEC)),
          bytes_(static_cast<size_t>(length > 0 ? length : 1)) {
        if (fd_.get() < 0 || ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
            error_ = errno;
            return;
        }
        void* mapping = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
        data_ = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
    }
    ~SharedText() { release(); }
    // Gives the text's memory back; once the child is gone, nothing else holds it.
    void release() {
        if (data_ != nullptr)
            munmap(data_, bytes_);
        data_ = nullptr;
        fd_.reset();
    }
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;
    [[nodiscard]] uint8_t* data() const { return data_; }
    [[nodiscard]] int fd() const { return fd_.get(); }
    // The reason the file could not be made or sized, 0 when it was.
    [[nodiscard]] int error() const { return error_; }

  private:
    FileDescriptor fd_;
    size_t bytes_;
    uint8_t* data_ = nullptr;
    int error_ = 0;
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
    bytesPerPixel_ = header.bytesPerPixel;
}

int32_t renderInChild(RenderJob& job, RenderedPage* page) {
    const int64_t deadline = nowMilliseconds() + int64_t{job.timeoutSeconds} * 1000;
    const int64_t length = kernelFileLength(job.program);
    if (length < 0)
        return RC_READ_FAILED;
    SharedText text(length);
    FileDescriptor pageFile(memfd_create("postscript-page", MFD_CLOEXEC));
    int statusEnds[2];
    int readyEnds[2];
    if (text.error() == EFBIG)
        kernelNoteFailure(KERNEL_CAUSE_FILE_SIZE_LIMIT,
                          fileSizeLimitNote(static_cast<size_t>(length)).c_str());
    if (text.data() == nullptr || pageFile.get() < 0 || pipe2(statusEnds, O_CLOEXEC) != 0)
        return RC_NO_MEMORY;
    FileDescriptor statusRead(statusEnds[0]);
    FileDescriptor statusWrite(statusEnds[1]);
    // A socket, so that telling a child that died already raises no SIGPIPE.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, readyEnds) != 0)
        return RC_NO_MEMORY;
    FileDescriptor readySend(readyEnds[0]);
    FileDescriptor readyReceive(readyEnds[1]);

    job.request.programFd = text.fd();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return RC_NO_MEMORY;
    if (child == 0)
        runGhostscriptChild(job.request, parent, pageFile.get(), statusWrite.get(),
                            readyReceive.get());

    // Only the child may hold the write end, so that its death closes the pipe.
    statusWrite.reset();
    readyReceive.reset();
    const bool textRead = kernelReadExactly(job.program, text.data(), static_cast<int32_t>(length));
    const char ready = textRead ? 1 : 0;
    send(readySend.get(), &ready, 1, MSG_NOSIGNAL);
    bool timedOut = false;
    ChildReport report{};
    const bool arrived = textRead && awaitReport(statusRead.get(), deadline, &timedOut, &report);
    if (!arrived)
        kill(child, SIGKILL);
    const int status = reap(child);
    // Before the page is mapped: a large program and its page need not be held at once.
    text.release();
    if (!textRead)
        return RC_READ_FAILED;
    if (timedOut) {
        char note[KERNEL_NOTE_CHARS];
        std::snprintf(note, sizeof note, "stopped after %d s",
                      static_cast<int>(job.timeoutSeconds));
        kernelNoteFailure(KERNEL_CAUSE_TIME_BOUND, note);
        return RC_TIMED_OUT;
    }
    if (!arrived) {
        noteChildEnd(status);
        return RC_FAILURE;
    }
    if (report.code != RC_OK) {
        if (report.cause != KERNEL_CAUSE_NONE)
            kernelNoteFailure(report.cause, report.text);
        const int32_t code = report.code;
        return code == RC_BAD_FORMAT || code == RC_NO_MEMORY ? code : RC_FAILURE;
    }
    return mapPage(pageFile.get(), job.request, page);
}
