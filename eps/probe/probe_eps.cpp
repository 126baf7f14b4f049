// Container probe: reads the file's 30-byte head and sends it to the text or binary branch.
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/probe/probe.h"

namespace {

constexpr uint8_t kBinaryMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

} // namespace

int32_t probeEps(FilterInfoParams* params) {
    // The binary branch dereferences params and fileInfo without testing them, so they must be
    // rejected here.
    if (params == nullptr || params->fileInfo == nullptr || params->fileHandle == KERNEL_NO_HANDLE)
        return RC_BAD_PARAMETER;
    (void)kernelSeek(params->fileHandle, 0, KERNEL_SEEK_SET);

    auto* buffer = static_cast<char*>(kernelAlloc(kStatementCapacity + 1));
    if (buffer == nullptr)
        return RC_NO_MEMORY;

    // Stands when fewer than 30 bytes can be read or neither signature matches.
    int32_t result = RC_FAILURE;
    if (kernelRead(params->fileHandle, buffer, kEpsHeadBytes) == kEpsHeadBytes) {
        // memcmp compares bytes as unsigned, so magic bytes above 0x7F match even where char is
        // signed.
        if (std::memcmp(buffer, kBinaryMagic, sizeof kBinaryMagic) == 0)
            result = probeBinaryEps(params, reinterpret_cast<const uint8_t*>(buffer));
        else if (std::memcmp(buffer, "%!PS", 4) == 0)
            result = probeTextEps(params, buffer);
    }
    // Neither branch frees the buffer, so every result passes through here.
    kernelFree(buffer);
    return result;
}
