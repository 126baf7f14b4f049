/*
 * Loops over pread, pwrite, read and write until the request is met, the input ends or an error
 * other than EINTR comes. The positional and sequential writers share one loop, writeAll. Failures
 * end in noteFailure, which stores the reason and returns false, so callers can return its result
 * directly; only readAtQuietly leaves that shared value alone, which lets the read-ahead thread
 * call it.
 */
#include "host/system_io.h"

#include <unistd.h>

#include <cerrno>

namespace {

// The reason of the last failed file operation. One process-wide value, as errno is per
// thread: the kernel's files are used from one thread at a time.
int gLastFailure = 0;

// Repeats writeFrom(bytes done so far) until all count bytes are written.
template <typename WriteFrom> bool writeAll(int64_t count, WriteFrom writeFrom) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = writeFrom(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return obrilk::noteFailure();
        // A write of nothing sets no errno, and trying again could loop forever, so it counts as
        // EIO.
        if (n == 0)
            return obrilk::noteFailure(EIO);
        done += n;
    }
    return true;
}

} // namespace

namespace obrilk {

int readAtQuietly(int fd, uint8_t* data, int64_t count, int64_t offset, int64_t* got) {
    *got = 0;
    while (*got < count) {
        const ssize_t n = pread(fd, data + *got, static_cast<size_t>(count - *got), offset + *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // End of file is no error: with count 10, reads of 6 and then 0 bytes leave *got at 6 and
        // return 0.
        if (n == 0)
            break;
        *got += n;
    }
    return 0;
}

bool readAt(int fd, uint8_t* data, int64_t count, int64_t offset, int64_t* got) {
    const int error = readAtQuietly(fd, data, count, offset, got);
    return error == 0 || noteFailure(error);
}

bool writeAt(int fd, const uint8_t* data, int64_t count, int64_t offset) {
    return writeAll(count, [&](int64_t done) {
        return pwrite(fd, data + done, static_cast<size_t>(count - done), offset + done);
    });
}

bool readOn(int fd, uint8_t* data, int64_t count, int64_t* got) {
    *got = 0;
    for (;;) {
        // Not repeated to fill count, since a pipe with no more data yet would block.
        const ssize_t n = read(fd, data, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return noteFailure();
        *got = n;
        return true;
    }
}

bool writeOn(int fd, const uint8_t* data, int64_t count) {
    return writeAll(count, [&](int64_t done) {
        return write(fd, data + done, static_cast<size_t>(count - done));
    });
}

bool noteFailure() {
    return noteFailure(errno);
}

bool noteFailure(int error) {
    // Zero means no failure, as after clearFailure, so it is never stored here.
    gLastFailure = error != 0 ? error : EIO;
    return false;
}

int lastFailure() {
    return gLastFailure;
}

void clearFailure() {
    gLastFailure = 0;
}

} // namespace obrilk
