// Pull streams of bytes.
#include "filters/raster/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kFileBlock = 64 * 1024;
}

size_t ByteStream::read(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count && more()) {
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

KernelFileStream::KernelFileStream(KernelHandle handle) : handle_(handle), block_(kFileBlock) {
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
    const int32_t got =
        kernelRead(handle_, block_.data() + keep, static_cast<int32_t>(block_.size() - keep));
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
