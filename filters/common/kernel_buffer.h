// A block of kernel memory owned by one scope.
#pragma once

#include <cstdint>
#include <utility>

#include "eps/kernel/kernel.h"

class KernelBuffer {
  public:
    KernelBuffer() = default;
    ~KernelBuffer() { kernelFree(data_); }
    KernelBuffer(const KernelBuffer&) = delete;
    KernelBuffer& operator=(const KernelBuffer&) = delete;

    // Replaces the block by one of size bytes; false (and no block) when the kernel refuses.
    [[nodiscard]] bool allocate(int64_t size) {
        kernelFree(data_);
        data_ = nullptr;
        size_ = 0;
        if (size < 0 || size > INT32_MAX)
            return false;
        data_ = static_cast<uint8_t*>(kernelAlloc(static_cast<int32_t>(size == 0 ? 1 : size)));
        if (data_ == nullptr)
            return false;
        size_ = size;
        return true;
    }

    [[nodiscard]] uint8_t* data() const { return data_; }
    [[nodiscard]] int64_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};
