// Kernel-side helpers of the tests: UTF-16 names for kernelOpen, opening a file for reading,
// and the kernel resources held at a moment.
#pragma once

#include <cstdint>
#include <string>

#include "eps/kernel/kernel.h"

namespace testsupport {

std::u16string wide(const std::string& path);

// kernelOpen of path for reading; KERNEL_NO_HANDLE when it fails.
KernelHandle openKernelFile(const std::string& path);

// Kernel allocations and handles held now; a test must leave both as they were.
struct HeldResources {
    int32_t allocations;
    int32_t handles;
    bool operator==(const HeldResources&) const = default;
};
HeldResources heldResources();

} // namespace testsupport
