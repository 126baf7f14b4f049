// File access for the sibling filters, only through the kernel's operations, so that inside a
// section window a sibling sees the section as a whole file.
#pragma once

#include <cstdint>

#include "eps/kernel/kernel.h"

// A file that fltLoad opens by name for reading and closes when it goes out of scope.
class OwnedKernelFile {
  public:
    explicit OwnedKernelFile(const char16_t* name)
        : handle_(kernelOpen(name, KERNEL_OPEN_READ, KERNEL_MODE_READABLE)) {}
    ~OwnedKernelFile() {
        if (handle_ != KERNEL_NO_HANDLE)
            kernelClose(handle_);
    }
    OwnedKernelFile(const OwnedKernelFile&) = delete;
    OwnedKernelFile& operator=(const OwnedKernelFile&) = delete;

    [[nodiscard]] bool isOpen() const { return handle_ != KERNEL_NO_HANDLE; }
    [[nodiscard]] KernelHandle handle() const { return handle_; }

  private:
    KernelHandle handle_;
};

// Length of the file in bytes (inside a window: of the section), found by seeking to the end;
// the position is put back to the start. -1 when the kernel cannot seek.
[[nodiscard]] int64_t kernelFileLength(KernelHandle handle);

// Reads count bytes from the current position; false when fewer arrive.
[[nodiscard]] bool kernelReadExactly(KernelHandle handle, void* buffer, int32_t count);
