// The metafile's bytes for libwmf, read through the kernel's operations only. libwmf asks
// for one byte at a time; the stream reads blocks and serves the bytes from its buffer.
//
// Positions are those of the kernel's seek, so inside a section window they count from the
// section's first byte. The stream's end is the end that a seek from the end reports, which
// inside a window is the section's end: nothing past it is read.
#ifndef FILTERS_WMF_KERNEL_STREAM_H
#define FILTERS_WMF_KERNEL_STREAM_H

#include <cstdint>

#include "eps/filter/filter_types.h"

namespace wmf_filter {

constexpr int32_t kStreamBufferBytes = 4096;

struct KernelStream {
    KernelHandle handle;
    int32_t length;      // bytes from position 0 to the end
    int32_t bufferStart; // position of buffer[0]
    int32_t bufferFill;  // bytes held in buffer
    int32_t cursor;      // next byte to serve, index into buffer
    uint8_t buffer[kStreamBufferBytes];
};

// Finds the end and rewinds the handle to position 0. RC_OK, or RC_READ_FAILED when the handle
// cannot be positioned. The handle stays the caller's.
[[nodiscard]] int32_t openKernelStream(KernelStream* stream, KernelHandle handle);

// Copies up to count bytes from the current position; the number copied (short at the end).
[[nodiscard]] int32_t readKernelStream(KernelStream* stream, uint8_t* target, int32_t count);

// libwmf's input procedures (wmf_bbuf_input): the next byte or EOF, 0 or -1, the position.
int kernelStreamRead(void* stream);
int kernelStreamSeek(void* stream, long position);
long kernelStreamTell(void* stream);

} // namespace wmf_filter

#endif
