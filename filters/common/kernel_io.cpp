// File access for the sibling filters through the kernel's operations.
#include "filters/common/kernel_io.h"

int64_t kernelFileLength(KernelHandle handle) {
    const int32_t end = kernelSeek(handle, 0, KERNEL_SEEK_END);
    const int32_t start = kernelSeek(handle, 0, KERNEL_SEEK_SET);
    if (end < 0 || start != 0)
        return -1;
    return end;
}

bool kernelReadExactly(KernelHandle handle, void* buffer, int32_t count) {
    return count >= 0 && kernelRead(handle, buffer, count) == count;
}
