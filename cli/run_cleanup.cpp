// The signal handlers work from fixed tables with calls that are safe in a handler (unlink,
// getdents64, unlinkat, rmdir, _exit); the tables are changed with the signals blocked, so that
// a handler never sees one half-written.
#include "cli/run_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Each entry belongs to the process that made it: a worker forked from the tool inherits the
// tables and must leave its parent's files alone.
struct Temporary {
    char path[PATH_MAX];
    pid_t owner; // 0: free
};
constexpr int kTemporaries = 4;
Temporary gTemporaries[kTemporaries];

char gRunDirectory[PATH_MAX];
int gRunDirectoryFd = -1; // open while the run directory exists
pid_t gRunDirectoryOwner = 0;

// Processes to end with the tool: its batch workers.
struct Child {
    pid_t pid;
    pid_t owner; // 0: free
};
constexpr int kChildren = 256;
Child gChildren[kChildren];

// Removes what the directory holds, one level of subdirectories deep; the listing is read
// again after a pass that removed something, as removing while listing may skip entries.
void emptyDirectory(int directory, int depth) {
    for (int pass = 0; pass < 8; ++pass) {
        bool removed = false;
        (void)lseek(directory, 0, SEEK_SET);
        char buffer[4096];
        for (;;) {
            const ssize_t n = getdents64(directory, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (unlinkat(directory, name, 0) == 0) {
                    removed = true;
                } else if (errno == EISDIR && depth > 0) {
                    const int inner = openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (inner >= 0) {
                        emptyDirectory(inner, depth - 1);
                        close(inner);
                    }
                    removed = unlinkat(directory, name, AT_REMOVEDIR) == 0 || removed;
                }
            }
        }
        if (!removed)
            return;
    }
}

// The run directory, when this process made it; one inherited from a parent is forgotten.
void removeOwnRunDirectory() {
    if (gRunDirectoryFd < 0)
        return;
    if (gRunDirectoryOwner == getpid()) {
        emptyDirectory(gRunDirectoryFd, 1);
        (void)rmdir(gRunDirectory);
    }
    close(gRunDirectoryFd);
    gRunDirectoryFd = -1;
}

void onEndingSignal(int signal) {
    const pid_t self = getpid();
    for (const Child& child : gChildren) {
        if (child.owner == self)
            (void)kill(child.pid, SIGTERM);
    }
    for (const Temporary& temporary : gTemporaries) {
        if (temporary.owner == self)
            (void)unlink(temporary.path);
    }
    removeOwnRunDirectory();
    _exit(128 + signal);
}

void atNormalEnd() {
    EndingSignalsBlocked blocked;
    removeOwnRunDirectory();
}

} // namespace

EndingSignalsBlocked::EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals)
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void installCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        sigaddset(&action.sa_mask, signal); // one handler at a time
    for (const int signal : kEndingSignals) {
        // A signal that the caller set to be ignored stays ignored, as a shell's nohup asks.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

int rememberTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    EndingSignalsBlocked blocked;
    const pid_t self = getpid();
    for (int slot = 0; slot < kTemporaries; ++slot) {
        Temporary& temporary = gTemporaries[slot];
        if (temporary.owner != self) { // free, or a parent's
            std::memcpy(temporary.path, path.c_str(), path.size() + 1);
            temporary.owner = self;
            return slot;
        }
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot < 0 || slot >= kTemporaries)
        return;
    EndingSignalsBlocked blocked;
    gTemporaries[slot].owner = 0;
}

void rememberChild(pid_t child) {
    EndingSignalsBlocked blocked;
    const pid_t self = getpid();
    for (Child& slot : gChildren) {
        if (slot.owner != self) {
            slot = Child{child, self};
            return;
        }
    }
}

void forgetChild(pid_t child) {
    EndingSignalsBlocked blocked;
    for (Child& slot : gChildren) {
        if (slot.pid == child && slot.owner == getpid())
            slot = Child{};
    }
}

void endRun() {
    EndingSignalsBlocked blocked;
    removeOwnRunDirectory();
}

std::string runDirectory(std::string* error) {
    EndingSignalsBlocked blocked;
    if (gRunDirectoryFd >= 0 && gRunDirectoryOwner == getpid())
        return gRunDirectory;
    removeOwnRunDirectory(); // one inherited from a parent: this process makes its own
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp");
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "epsfilter-XXXXXX";
    if (pattern.size() >= PATH_MAX || mkdtemp(pattern.data()) == nullptr) {
        const int why = pattern.size() >= PATH_MAX ? ENAMETOOLONG : errno;
        *error = "cannot make a temporary directory in " + pattern.substr(0, pattern.rfind('/')) +
                 ": " + std::strerror(why) + "; " + temporaryDirectoryAdvice(why);
        return "";
    }
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || setenv("TMPDIR", pattern.c_str(), 1) != 0) {
        *error = "cannot use the temporary directory " + pattern + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        (void)rmdir(pattern.c_str());
        return "";
    }
    std::memcpy(gRunDirectory, pattern.c_str(), pattern.size() + 1);
    gRunDirectoryFd = fd;
    gRunDirectoryOwner = getpid();
    static const bool registered = std::atexit(atNormalEnd) == 0;
    (void)registered;
    return gRunDirectory;
}

std::string temporaryDirectoryAdvice(int error) {
    if (error == EFBIG)
        return "raise the file size limit (ulimit -f)";
    return error == ENOSPC || error == EDQUOT ? "set TMPDIR to a directory with room"
                                              : "set TMPDIR to a directory you can write to";
}
