/*
 * Turns the tests' UTF-8 paths into kernel file handles and snapshots the kernel's live counters.
 */
#include "tests/support/kernel_files.h"

#include "host/test_controls.h"
#include "platform/utf16.h"

namespace testsupport {

std::u16string wide(const std::string& path) {
    return utf8ToUtf16(path);
}

KernelHandle openKernelFile(const std::string& path) {
    // Named so that the buffer behind c_str() outlives the call.
    const std::u16string name = wide(path);
    return kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
}

HeldResources heldResources() {
    return {kernelTestLiveAllocations(), kernelTestOpenHandles()};
}

} // namespace testsupport
