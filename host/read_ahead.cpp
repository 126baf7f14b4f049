// Read-ahead for kernel files read from start to end.
#include "host/read_ahead.h"

#include "host/kernel_state.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace obrilk {

namespace {

// A chunk is large enough that handing it over costs little beside reading it (a wake-up is
// some microseconds, a megabyte's copy some hundred), and two of them are all the memory kept.
constexpr int64_t kChunkBytes = int64_t{1} << 20;
// Bytes read in sequence before the thread starts: a probe or a header never gets that far.
constexpr int64_t kStartAfter = int64_t{1} << 20;

// Reads up to count bytes at offset, fewer only at the end; the error number, or 0.
int readChunk(int fd, uint8_t* data, int64_t count, int64_t offset, int64_t* got) {
    *got = 0;
    while (*got < count) {
        const ssize_t n = pread(fd, data + *got, static_cast<size_t>(count - *got), offset + *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        *got += n;
    }
    return 0;
}

} // namespace

ReadAhead::~ReadAhead() {
    stop();
}

bool ReadAhead::take(int fd, uint8_t* out, int64_t count, int64_t offset, int64_t* got) {
    if (!running_) {
        follow(offset, count);
        if (disabled_ || inSequence_ < kStartAfter || !begin(fd))
            return false;
        // This read is the caller's own; the thread goes on from where it ends.
        request(offset + count);
        return false;
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t at = offset + done;
        if (current_.offset >= 0 && at >= current_.offset &&
            at < current_.offset + current_.length) {
            const int64_t n = std::min(count - done, current_.offset + current_.length - at);
            std::memcpy(out + done, current_.bytes.get() + (at - current_.offset),
                        static_cast<size_t>(n));
            done += n;
            continue;
        }
        if (!pending_ || at != next_.offset)
            break;
        Chunk& arrived = awaitNext();
        if (arrived.error != 0) {
            // The caller's own read reports it, or finds the file readable again.
            if (done > 0)
                break;
            stop();
            return false;
        }
        std::swap(current_, next_);
        ++testState().readAheadChunks;
        // A short chunk is the end of the file: nothing lies after it to read ahead.
        if (current_.length == kChunkBytes)
            request(current_.offset + kChunkBytes);
        if (current_.length == 0)
            break;
    }
    if (done == 0 && !(current_.offset == offset && current_.length == 0)) {
        // A read elsewhere: the caller is no longer going through the file in order.
        stop();
        follow(offset, count);
        return false;
    }
    *got = done;
    return true;
}

void ReadAhead::follow(int64_t offset, int64_t count) {
    inSequence_ = offset == expected_ ? inSequence_ + count : 0;
    expected_ = offset + count;
}

bool ReadAhead::begin(int fd) {
    if (current_.bytes == nullptr) {
        current_.bytes.reset(new (std::nothrow) uint8_t[kChunkBytes]);
        next_.bytes.reset(new (std::nothrow) uint8_t[kChunkBytes]);
        if (current_.bytes == nullptr || next_.bytes == nullptr) {
            current_.bytes.reset();
            next_.bytes.reset();
            disabled_ = true;
            return false;
        }
    }
    fd_ = fd;
    // Signals stay with the threads that were there before: the tool's handlers expect them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        worker_ = std::thread(&ReadAhead::work, this);
    } catch (const std::system_error&) {
        disabled_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    running_ = worker_.joinable();
    return running_;
}

void ReadAhead::request(int64_t offset) {
    const std::lock_guard hold(lock_);
    next_.offset = offset;
    next_.length = 0;
    next_.error = 0;
    ready_ = false;
    pending_ = true;
    changed_.notify_all();
}

ReadAhead::Chunk& ReadAhead::awaitNext() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return ready_; });
    pending_ = false;
    return next_;
}

void ReadAhead::stop() {
    if (worker_.joinable()) {
        {
            const std::lock_guard hold(lock_);
            ending_ = true;
            changed_.notify_all();
        }
        worker_.join();
    }
    running_ = pending_ = ready_ = ending_ = false;
    current_.offset = next_.offset = -1;
    current_.length = next_.length = 0;
    expected_ = -1;
    inSequence_ = 0;
}

void ReadAhead::work() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return ending_ || (pending_ && !ready_); });
        if (ending_)
            return;
        const int64_t offset = next_.offset;
        uint8_t* into = next_.bytes.get();
        hold.unlock();
        int64_t got = 0;
        const int error = readChunk(fd_, into, kChunkBytes, offset, &got);
        hold.lock();
        next_.length = got;
        next_.error = error;
        ready_ = true;
        changed_.notify_all();
    }
}

} // namespace obrilk
