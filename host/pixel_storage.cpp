#include "host/pixel_storage.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Before the pixels: how the storage was made. Its size keeps the pixels aligned as the heap
// aligns.
struct StorageHeader {
    size_t mappedBytes; // 0: from the heap
};
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
static_assert(sizeof(StorageHeader) <= kHeaderBytes);

constexpr size_t kHugePageBytes = size_t{2} << 20;

// From this size on a mapping of whole huge pages pays: rounding up costs at most one huge page,
// and the 128 and more faults it saves cost more than zeroing it (0.1 ms a huge page, 3 us a
// small page on a virtual machine; about even on a bare one).
constexpr int64_t kHugePagesFromBytes = int64_t{512} << 10;

// Below that, and from the size where the heap would map the storage anyway, the mapping is
// filled in at once: one call makes every page instead of a fault for each (a 640 x 480 grey
// picture: 0.13 ms instead of 0.2 ms on a virtual machine).
constexpr int64_t kPrefilledFromBytes = int64_t{128} << 10;
constexpr size_t kSmallPageBytes = 4096;

// Leak checkers watch the heap, not mappings: under AddressSanitizer every picture comes from
// the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargePictures = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargePictures = false;
#else
constexpr bool kMapLargePictures = true;
#endif
#else
constexpr bool kMapLargePictures = true;
#endif

// value rounded up to a multiple of unit, a power of two.
constexpr uintptr_t roundUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// A fresh mapping of whole huge pages, aligned to one; null when none can be made.
uint8_t* mapHugePages(size_t bytes, size_t* mapped) {
    const size_t length = roundUp(bytes, kHugePageBytes);
    void* area = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    // Map one huge page more than needed and give back what lies outside the aligned part.
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = roundUp(start, kHugePageBytes);
    const uintptr_t end = start + length + kHugePageBytes;
    if (aligned > start)
        (void)munmap(area, aligned - start);
    if (end > aligned + length)
        (void)munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    *mapped = length;
    return reinterpret_cast<uint8_t*>(aligned);
}

// A fresh mapping with every page already made; null when none can be made.
uint8_t* mapPrefilled(size_t bytes, size_t* mapped) {
    const size_t length = roundUp(bytes, kSmallPageBytes);
    void* area = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    *mapped = length;
    return static_cast<uint8_t*>(area);
}

} // namespace

namespace obrilk {

uint8_t* allocatePixels(int64_t bytes) {
    if (bytes < 0)
        return nullptr;
    const size_t total = static_cast<size_t>(bytes) + kHeaderBytes;
    size_t mapped = 0;
    uint8_t* base = nullptr;
    if (kMapLargePictures && bytes >= kHugePagesFromBytes)
        base = mapHugePages(total, &mapped);
    else if (kMapLargePictures && bytes >= kPrefilledFromBytes)
        base = mapPrefilled(total, &mapped);
    if (base == nullptr) {
        mapped = 0;
        base = static_cast<uint8_t*>(std::calloc(total, 1));
        if (base == nullptr)
            return nullptr;
    }
    reinterpret_cast<StorageHeader*>(base)->mappedBytes = mapped;
    return base + kHeaderBytes;
}

void releasePixels(uint8_t* pixels) {
    if (pixels == nullptr)
        return;
    uint8_t* base = pixels - kHeaderBytes;
    const size_t mapped = reinterpret_cast<const StorageHeader*>(base)->mappedBytes;
    if (mapped != 0)
        (void)munmap(base, mapped);
    else
        std::free(base);
}

} // namespace obrilk
