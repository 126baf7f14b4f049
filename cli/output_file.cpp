// Temporary-name-then-rename output files.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool OutputFile::open(const std::string& path) {
    discard();
    path_ = path;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        // Renaming over a file would replace one the user cannot write; refuse as a plain open
        // for writing would.
        if (S_ISDIR(existing.st_mode)) {
            error_ = std::strerror(EISDIR);
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(existing.st_mode))
            return openInPlace();
    }
    std::string pattern = directoryOf(path) + "/." + baseOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    temporary_ = name.data();
    // mkstemp makes the file private; the output gets the permissions a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(fd);
        discard();
        return false;
    }
    return true;
}

// A device, a pipe or a socket is written as it stands: a file renamed over it would replace
// it (/dev/null among them).
bool OutputFile::openInPlace() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (stream_ == nullptr) {
        error_ = "no output open";
        return false;
    }
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const int writeErrno = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        error_ = std::strerror(written ? errno : writeErrno);
        discard();
        return false;
    }
    if (temporary_.empty())
        return true; // written in place
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_ = std::strerror(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}
