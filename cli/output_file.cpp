#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/run_cleanup.h"
#include "host/system_io.h"

namespace {

constexpr int kMaxLinks = 40; // as the system follows them

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once its symbolic links are followed, for a name that does not
// exist yet; false with errno set on a loop or an unreadable link.
bool followLinks(const std::string& path, std::string* file) {
    *file = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat link {};
        if (lstat(file->c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        char target[4096];
        const ssize_t n = readlink(file->c_str(), target, sizeof target - 1);
        if (n < 0)
            return false;
        target[n] = '\0';
        *file = target[0] == '/' ? std::string(target) : directoryOf(*file) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// ".epsfilter-" and six random letters or digits: short, so that it fits wherever the output's
// own name does.
std::string temporaryName(const std::string& directory) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getentropy(random, sizeof random) != 0) {
        const unsigned seed =
            static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string name = directory + "/.epsfilter-";
    for (const unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

} // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::fail(const std::string& what, int error) {
    error_ = what.empty() ? std::strerror(error) : what + ": " + std::strerror(error);
    discard();
    return false;
}

void OutputFile::discard() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        (void)unlink(temporary_.c_str());
    temporary_.clear();
    forgetTemporary(slot_);
    slot_ = -1;
}

bool OutputFile::open(const std::string& path) {
    discard();
    target_.clear();
    writing_.clear();
    error_.clear();
    toStandardOutput_ = existed_ = false;
    if (path == "-") {
        toStandardOutput_ = true;
        std::string why;
        const std::string directory = runDirectory(&why);
        if (directory.empty()) {
            error_ = why;
            return false;
        }
        return openTemporary(directory);
    }
    std::string file;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        // Replacing a file the user may not write would be more than writing to it.
        if (S_ISDIR(existing.st_mode))
            return fail("", EISDIR);
        if (access(path.c_str(), W_OK) != 0)
            return fail("", errno);
        // A device or pipe, and a name the system makes up for a descriptor (/dev/stdout,
        // /proc/self/fd/N), which stands for the open file rather than for a name.
        if (!S_ISREG(existing.st_mode) || path.rfind("/dev/", 0) == 0 ||
            path.rfind("/proc/", 0) == 0) {
            writing_ = path;
            return true;
        }
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr)
            return fail("", errno);
        file = real;
        std::free(real);
        existed_ = true;
        existingMode_ = existing.st_mode & 07777;
        existingOwner_ = existing.st_uid;
        existingGroup_ = existing.st_gid;
    } else if (errno != ENOENT || !followLinks(path, &file)) {
        // A missing file, or a symbolic link to one, is made; anything else says why not.
        return fail("", errno);
    }
    target_ = file;
    return openTemporary(directoryOf(file));
}

bool OutputFile::openTemporary(const std::string& directory) {
    // Unnamed while it is written: nothing is left if the tool dies before the end. The
    // writers that open it themselves reach it through /proc.
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        writing_ = "/proc/self/fd/" + std::to_string(fd_);
        if (access(writing_.c_str(), W_OK) == 0)
            return true;
        close(fd_);
        fd_ = -1;
    }
    std::string name = directory + "/.epsfilter-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return fail("cannot make a temporary file in " + directory, errno);
    close(fd);
    temporary_ = name;
    writing_ = name;
    slot_ = rememberTemporary(name);
    return true;
}

std::FILE* OutputFile::stream() const {
    if (stream_ != nullptr || writing_.empty())
        return stream_;
    const int fd = fd_ >= 0 ? dup(fd_) : ::open(writing_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return nullptr;
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(fd);
    }
    return stream_;
}

bool OutputFile::commit() {
    if (writing_.empty()) {
        error_ = "no output open";
        return false;
    }
    if (stream_ != nullptr) {
        const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        const int writeError = errno;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!written || !closed)
            return fail("", written ? errno : writeError);
    }
    if (toStandardOutput_) {
        // From the start of the temporary file to wherever standard output stands.
        const int from = fd_ >= 0 ? dup(fd_) : ::open(writing_.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0 || lseek(from, 0, SEEK_SET) != 0)
            return fail("", errno);
        char buffer[65536];
        ssize_t n = 0;
        while ((n = read(from, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 &&
                !obrilk::writeOn(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(buffer), n))
                break;
        }
        const int copyError = errno;
        close(from);
        if (n != 0)
            return fail("", copyError);
        discard();
        return true;
    }
    if (target_.empty()) {
        writing_.clear();
        return true; // a device, written in place
    }
    return place();
}

// Gives the temporary file the target's permissions (a new file those of a plain create), a
// name if it has none, and the target's place.
bool OutputFile::place() {
    mode_t mode = existingMode_;
    if (!existed_) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const int fd = fd_ >= 0 ? fd_ : ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fchmod(fd, mode) != 0)
        return fail("", errno);
    if (existed_)
        (void)fchown(fd, existingOwner_, existingGroup_); // where the system allows it
    if (fd != fd_)
        close(fd);
    if (fd_ >= 0) {
        const std::string directory = directoryOf(target_);
        for (int attempt = 0; temporary_.empty(); ++attempt) {
            const std::string name = temporaryName(directory);
            slot_ = rememberTemporary(name);
            if (linkat(AT_FDCWD, writing_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                temporary_ = name;
            } else {
                const int error = errno;
                forgetTemporary(slot_);
                slot_ = -1;
                if (error != EEXIST || attempt > 100)
                    return fail("", error);
            }
        }
        close(fd_);
        fd_ = -1;
    }
    // An existing file changes places with the new one and is then removed under the temporary
    // name: renaming over an existing file makes ext4 write the new file's data back before the
    // rename returns, an exchange does not, and either is one atomic step. Where the file
    // system cannot exchange, or the old file went away meanwhile, the rename does it.
    if (existed_ &&
        renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0)
        (void)unlink(temporary_.c_str());
    else if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail("", errno);
    temporary_.clear();
    forgetTemporary(slot_);
    slot_ = -1;
    return true;
}
