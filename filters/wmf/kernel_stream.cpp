/*
 * Serves a kernel handle's bytes through a single block buffer. Reads take bytes at the cursor and
 * call refill when the buffer is used up; seeks move the cursor, or empty the buffer when the
 * target lies outside it. All of this depends on the handle standing at bufferStart + bufferFill,
 * so nothing else may move it while the stream is in use.
 */
#include "filters/wmf/kernel_stream.h"

#include <cstdio>

#include "eps/kernel/kernel.h"

namespace wmf_filter {
namespace {

// Reads the block that starts where the buffer ends. False at the end or on a read error.
bool refill(KernelStream* stream) {
    const int32_t position = stream->bufferStart + stream->bufferFill;
    if (position >= stream->length)
        return false;
    const int32_t left = stream->length - position;
    const int32_t count = left < kStreamBufferBytes ? left : kStreamBufferBytes;
    const int32_t got = kernelRead(stream->handle, stream->buffer, count);
    // The fields are still unchanged here, so after a failed read the reported position stays
    // where it was.
    if (got <= 0)
        return false;
    stream->bufferStart = position;
    // The kernel may return fewer bytes than asked; the next refill goes on from there.
    stream->bufferFill = got;
    stream->cursor = 0;
    return true;
}

} // namespace

int32_t openKernelStream(KernelStream* stream, KernelHandle handle) {
    stream->handle = handle;
    stream->bufferStart = 0;
    stream->bufferFill = 0;
    stream->cursor = 0;
    stream->length = kernelSeek(handle, 0, KERNEL_SEEK_END);
    if (stream->length < 0 || kernelSeek(handle, 0, KERNEL_SEEK_SET) != 0)
        return RC_READ_FAILED;
    return RC_OK;
}

int32_t readKernelStream(KernelStream* stream, uint8_t* target, int32_t count) {
    int32_t copied = 0;
    while (copied < count) {
        if (stream->cursor == stream->bufferFill && !refill(stream))
            break;
        target[copied++] = stream->buffer[stream->cursor++];
    }
    return copied;
}

int kernelStreamRead(void* data) {
    auto* stream = static_cast<KernelStream*>(data);
    // A read error and the end of the stream both come out as EOF.
    if (stream->cursor == stream->bufferFill && !refill(stream))
        return EOF;
    return stream->buffer[stream->cursor++];
}

int kernelStreamSeek(void* data, long position) {
    auto* stream = static_cast<KernelStream*>(data);
    // The end itself is a valid target; the next read there gives EOF.
    if (position < 0 || position > stream->length)
        return -1;
    const auto target = static_cast<int32_t>(position);
    // Within the buffer the handle need not move: it stands where the buffer ends.
    if (target >= stream->bufferStart && target <= stream->bufferStart + stream->bufferFill) {
        stream->cursor = target - stream->bufferStart;
        return 0;
    }
    if (kernelSeek(stream->handle, target, KERNEL_SEEK_SET) != target)
        return -1;
    // An empty buffer at the target makes the next read refill from there.
    stream->bufferStart = target;
    stream->bufferFill = 0;
    stream->cursor = 0;
    return 0;
}

long kernelStreamTell(void* data) {
    const auto* stream = static_cast<const KernelStream*>(data);
    return stream->bufferStart + stream->cursor;
}

} // namespace wmf_filter
