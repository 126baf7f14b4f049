// Read-ahead for kernel files read from start to end.
#include "host/read_ahead.h"

#include "host/kernel_state.h"
#include "host/quiet_thread.h"
#include "host/system_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace obrilk {

namespace {

// A chunk is large enough that handing it over costs little beside reading it (a wake-up is
// some microseconds, half a megabyte's copy some hundred); the ring's four are all the memory
// kept, 2 MiB.
constexpr int64_t kChunkBytes = int64_t{512} << 10;
// Bytes read in sequence before the thread starts: a probe or a header never gets that far.
constexpr int64_t kStartAfter = int64_t{1} << 20;

} // namespace

ReadAhead::~ReadAhead() {
    stop();
}

bool ReadAhead::take(int fd, uint8_t* out, int64_t count, int64_t offset, int64_t* got,
                     bool start) {
    if (!running_) {
        follow(offset, count);
        // This read is the caller's own; the thread goes on from where it ends.
        if (start && !disabled_ && inSequence_ >= kStartAfter)
            begin(fd, offset + count);
        return false;
    }
    int64_t done = 0;
    while (done < count) {
        const Chunk& chunk = ring_[current_];
        const int64_t at = offset + done;
        const int64_t end = chunk.offset + chunk.length;
        if (at >= chunk.offset && at < end) {
            const int64_t n = std::min(count - done, end - at);
            std::memcpy(out + done, chunk.bytes.get() + (at - chunk.offset),
                        static_cast<size_t>(n));
            done += n;
            continue;
        }
        if (at != end)
            break;
        const Step step = advance();
        if (step == Step::Failed) {
            // The caller's own read reports it, or finds the file readable again.
            stop();
            if (done == 0)
                return false;
            break;
        }
        // A chunk without bytes, or none after a short one: the end of the file.
        if (step == Step::End || ring_[current_].length == 0) {
            *got = done;
            return true;
        }
    }
    if (done == 0) {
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

void ReadAhead::begin(int fd, int64_t from) {
    for (Chunk& chunk : ring_) {
        if (chunk.bytes == nullptr)
            chunk.bytes.reset(new (std::nothrow) uint8_t[kChunkBytes]);
        if (chunk.bytes == nullptr) {
            disabled_ = true;
            return;
        }
    }
    fd_ = fd;
    // The caller's chunk is an empty one ending where the thread begins.
    current_ = 0;
    ring_[0].offset = from;
    ring_[0].length = 0;
    filled_ = 0;
    nextOffset_ = from;
    finished_ = ending_ = false;
    try {
        worker_ = quietThread([this] { work(); });
    } catch (const std::system_error&) {
        disabled_ = true;
    }
    running_ = worker_.joinable();
}

ReadAhead::Step ReadAhead::advance() {
    std::unique_lock hold(lock_);
    while (filled_ == 0 && !finished_) {
        callerWaits_ = true;
        changed_.wait(hold);
        callerWaits_ = false;
    }
    if (filled_ == 0)
        return Step::End;
    // The chunk read through goes back to the thread, as the last of the ring.
    current_ = (current_ + 1) % kChunks;
    --filled_;
    if (threadWaits_)
        changed_.notify_all();
    if (ring_[current_].error != 0)
        return Step::Failed;
    ++testState().readAheadChunks;
    return Step::Chunk;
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
    running_ = false;
    for (Chunk& chunk : ring_) {
        chunk.offset = -1;
        chunk.length = 0;
        chunk.error = 0;
    }
    expected_ = -1;
    inSequence_ = 0;
}

void ReadAhead::work() {
    std::unique_lock hold(lock_);
    for (;;) {
        while (!ending_ && (finished_ || filled_ == kChunks - 1)) {
            threadWaits_ = true;
            changed_.wait(hold);
            threadWaits_ = false;
        }
        if (ending_)
            return;
        // The first chunk after those filled; never the caller's.
        Chunk& chunk = ring_[(current_ + 1 + filled_) % kChunks];
        const int64_t offset = nextOffset_;
        hold.unlock();
        int64_t got = 0;
        const int error = readAtQuietly(fd_, chunk.bytes.get(), kChunkBytes, offset, &got);
        hold.lock();
        chunk.offset = offset;
        chunk.length = got;
        chunk.error = error;
        nextOffset_ += got;
        finished_ = error != 0 || got < kChunkBytes;
        ++filled_;
        if (callerWaits_)
            changed_.notify_all();
    }
}

} // namespace obrilk
