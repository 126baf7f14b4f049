#include "cli/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/run_cleanup.h"
#include "host/system_io.h"

namespace {

// The kernel's files reach 2 GiB: a stream longer than that could not be read after all.
constexpr int64_t kMaxCopyBytes = INT32_MAX;

// Why a copy in directory, the run's temporary directory, cannot be kept, and what to do.
std::string copyFailure(const std::string& directory, int error) {
    return "cannot copy it into " + directory + ": " + std::strerror(error) + "; " +
           temporaryDirectoryAdvice(error);
}

// Reads source to its end into copy, a file in directory, waiting at most waitSeconds for each
// piece. "" or the reason it stopped.
std::string copyStream(int source, int copy, const std::string& directory, int waitSeconds) {
    char buffer[65536];
    int64_t total = 0;
    for (;;) {
        pollfd ready{source, POLLIN, 0};
        const int polled = poll(&ready, 1, waitSeconds * 1000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return std::string("cannot read: ") + std::strerror(errno);
        if (polled == 0)
            return "nothing arrived for " + std::to_string(waitSeconds) +
                   " s (is anything writing to it?)";
        const ssize_t n = read(source, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return std::string("cannot read: ") + std::strerror(errno);
        if (n == 0)
            return "";
        total += n;
        if (total > kMaxCopyBytes)
            return "the input is larger than 2 GiB, more than the filters can read";
        if (!obrilk::writeOn(copy, reinterpret_cast<const uint8_t*>(buffer), n))
            return copyFailure(directory, errno);
    }
}

} // namespace

InputFile::~InputFile() {
    if (!copy_.empty())
        (void)unlink(copy_.c_str());
}

bool InputFile::open(const std::string& operand, int waitSeconds, std::string* error) {
    path_ = operand;
    int source = -1;
    if (operand == "-") {
        if (isatty(STDIN_FILENO) == 1) {
            *error = "standard input is a terminal: give a file, or pipe one in";
            return false;
        }
        source = STDIN_FILENO;
    } else {
        struct stat file {};
        if (stat(operand.c_str(), &file) != 0 || S_ISREG(file.st_mode))
            return true;
        if (S_ISDIR(file.st_mode)) {
            *error = "is a directory";
            return false;
        }
        // Without O_NONBLOCK, opening a FIFO waits for a writer however long that takes.
        source = ::open(operand.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (source < 0) {
            *error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
    }
    std::string why;
    const std::string directory = runDirectory(&why);
    std::string copy = directory + "/input-XXXXXX";
    const int fd = directory.empty() ? -1 : mkstemp(copy.data());
    if (fd >= 0) {
        copy_ = copy;
        why = copyStream(source, fd, directory, waitSeconds);
        if (close(fd) != 0 && why.empty())
            why = copyFailure(directory, errno);
    } else if (why.empty()) {
        why = copyFailure(directory, errno);
    }
    if (source != STDIN_FILENO)
        close(source);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    path_ = copy_;
    return true;
}
