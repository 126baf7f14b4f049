// Kernel blocks with a small header that remembers the size, which realloc needs to copy.
#include "filters/wmf/kernel_allocator.h"

#include <cstdint>
#include <cstring>

#include "eps/kernel/kernel.h"

namespace wmf_filter {
namespace {

// One header in front of every block; its size keeps the payload aligned for any type.
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

constexpr size_t kHeaderBytes = sizeof(BlockHeader);
constexpr size_t kMaxPayload = static_cast<size_t>(INT32_MAX) - kHeaderBytes;

BlockHeader* headerOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderBytes);
}

} // namespace

void* kernelBlockAlloc(void*, size_t size) {
    if (size > kMaxPayload)
        return nullptr;
    auto* header =
        static_cast<BlockHeader*>(kernelAlloc(static_cast<int32_t>(size + kHeaderBytes)));
    if (header == nullptr)
        return nullptr;
    header->size = size;
    return reinterpret_cast<unsigned char*>(header) + kHeaderBytes;
}

void* kernelBlockRealloc(void* context, void* block, size_t size) {
    if (block == nullptr)
        return kernelBlockAlloc(context, size);
    void* grown = kernelBlockAlloc(context, size);
    if (grown == nullptr)
        return nullptr;
    const size_t kept = headerOf(block)->size;
    std::memcpy(grown, block, kept < size ? kept : size);
    kernelBlockFree(context, block);
    return grown;
}

void kernelBlockFree(void*, void* block) {
    if (block != nullptr)
        kernelFree(headerOf(block));
}

} // namespace wmf_filter
