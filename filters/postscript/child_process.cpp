// The rendering process's own state.
#include "filters/postscript/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process's data size now (VmData), in bytes; -1 when it cannot be read. It is large under
// AddressSanitizer, whose shadow memory counts as data.
int64_t currentDataBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return -1;
    int64_t bytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long long kilobytes = 0;
        if (std::sscanf(line, "VmData: %lld kB", &kilobytes) == 1) {
            bytes = kilobytes * 1024;
            break;
        }
    }
    std::fclose(status);
    return bytes;
}

} // namespace

void isolateChild(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    // None of the caller's handlers: a handler that removes the caller's temporary files must
    // not run here, and a crash ends the process with its own signal.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            close(null);
    }
}

bool cleanEnvironment() {
    return clearenv() == 0 && setenv("TMPDIR", "/dev/null", 1) == 0;
}

bool boundMemory(int64_t bytes) {
    const int64_t now = currentDataBytes();
    if (now < 0 || bytes <= 0)
        return false;
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) != 0)
        return false;
    // A tighter limit of the caller's stays.
    const auto limit = static_cast<rlim_t>(now + bytes);
    if (data.rlim_max == RLIM_INFINITY || data.rlim_max > limit)
        data.rlim_max = limit;
    if (data.rlim_cur == RLIM_INFINITY || data.rlim_cur > limit)
        data.rlim_cur = limit;
    return setrlimit(RLIMIT_DATA, &data) == 0;
}

std::string fileSizeLimitNote(size_t bytes) {
    char size[32];
    if (bytes < 1024 * 1024)
        std::snprintf(size, sizeof size, "%zu KiB", (bytes + 1023) / 1024);
    else
        std::snprintf(size, sizeof size, "%.1f MiB",
                      static_cast<double>(bytes) / (1024.0 * 1024.0));
    return std::string("rendering needs memory files of ") + size +
           ", above the file size limit; raise it (ulimit -f)";
}
