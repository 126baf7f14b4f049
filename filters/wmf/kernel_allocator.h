// Memory for libwmf from the kernel: every block the library takes is a kernel block, so the
// kernel's counts see it and its allocation failures reach the library's error paths.
#ifndef FILTERS_WMF_KERNEL_ALLOCATOR_H
#define FILTERS_WMF_KERNEL_ALLOCATOR_H

#include <cstddef>

namespace wmf_filter {

// The three procedures that libwmf's WMF_OPT_ALLOC option takes; the context is unused. A
// failed reallocation leaves the old block as it was, as realloc does.
void* kernelBlockAlloc(void* context, size_t size);
void* kernelBlockRealloc(void* context, void* block, size_t size);
void kernelBlockFree(void* context, void* block);

} // namespace wmf_filter

#endif
