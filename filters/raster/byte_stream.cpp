// Pull streams of bytes.
#include "filters/raster/byte_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// A block of the file: at least the kernel's own buffer, so that kernelRead puts it straight
// into ours, and small enough to stay in the processor's cache while it is decoded.
constexpr size_t kFileBlock = 256 * 1024;
} // namespace

size_t ByteStream::read(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (cur == end) {
            const size_t direct = fillInto(out + done, count - done);
            if (direct != SIZE_MAX) {
                if (direct == 0)
                    break;
                done += direct;
                continue;
            }
            if (!fill())
                break;
        }
        const size_t chunk = std::min<size_t>(count - done, static_cast<size_t>(end - cur));
        std::memcpy(out + done, cur, chunk);
        cur += chunk;
        done += chunk;
    }
    return done;
}

void ByteStream::drain() {
    while (more())
        cur = end;
}

KernelFileStream::KernelFileStream(KernelHandle handle, int64_t length)
    : handle_(handle), length_(length), block_(kFileBlock + 1) {
    cur = end = block_.data();
}

bool KernelFileStream::fill() {
    if (ended_)
        return false;
    // Keep the last byte in front of the new block, so that it can still be given back.
    size_t keep = 0;
    if (end > block_.data()) {
        block_[0] = end[-1];
        keep = 1;
    }
    const int32_t got = kernelRead(handle_, block_.data() + keep, static_cast<int32_t>(kFileBlock));
    if (got < 0)
        throw RasterError{RC_READ_FAILED};
    if (got == 0) {
        ended_ = true;
        cur = end = block_.data() + keep;
        return false;
    }
    consumed_ += got;
    cur = block_.data() + keep;
    end = cur + got;
    return true;
}

void KernelFileStream::seek(int64_t position) {
    position = std::clamp<int64_t>(position, 0, length_);
    if (position > INT32_MAX || kernelSeek(handle_, static_cast<int32_t>(position),
                                           KERNEL_SEEK_SET) != static_cast<int32_t>(position))
        throw RasterError{RC_READ_FAILED};
    consumed_ = position;
    ended_ = false;
    cur = end = block_.data();
}

size_t KernelFileStream::peekAt(int64_t position, uint8_t* out, size_t count) {
    const int64_t windowStart = consumed_ - (end - block_.data());
    if (position >= windowStart && position + static_cast<int64_t>(count) <= consumed_) {
        std::memcpy(out, block_.data() + (position - windowStart), count);
        return count;
    }
    if (position < 0 || position >= length_)
        return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), length_ - position));
    // The kernel's position follows the window's end; it is put back there afterwards.
    int32_t got = -1;
    if (kernelSeek(handle_, static_cast<int32_t>(position), KERNEL_SEEK_SET) ==
        static_cast<int32_t>(position))
        got = kernelRead(handle_, out, static_cast<int32_t>(count));
    if (kernelSeek(handle_, static_cast<int32_t>(consumed_), KERNEL_SEEK_SET) !=
            static_cast<int32_t>(consumed_) ||
        got < 0)
        throw RasterError{RC_READ_FAILED};
    return static_cast<size_t>(got);
}
