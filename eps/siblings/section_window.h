// Calls into a sibling filter, with the kernel's open, seek and close operations exchanged
// for window operations so that the sibling sees one section of the file as a whole file.
#pragma once

#include "eps/kernel/kernel.h"
#include "eps/siblings/registry.h"

struct SectionWindow {
    KernelOpenOp openOp;
    KernelSeekOp seekOp;
    KernelCloseOp closeOp;
    KernelHandle fileHandle;
    int32_t sectionOffset;
    int32_t sectionLength; // -1: no length given
    uintptr_t openData;
    uintptr_t seekData;
    uintptr_t closeData;
};

// The sibling's fltInfo on one section of params->fileHandle; 0 when it is not available.
[[nodiscard]] int32_t siblingInfoInSection(FilterInfoParams* params, int32_t index,
                                           int32_t sectionOffset, int32_t sectionLength);
// The sibling's fltLoad on one section of fileHandle; RC_BAD_PARAMETER for an index of 3 or
// more, 0 when the sibling is not available.
[[nodiscard]] int32_t siblingLoadInSection(FilterLoadParams* params, KernelHandle fileHandle,
                                           int32_t index, int32_t sectionOffset,
                                           int32_t sectionLength);
// The sibling's fltLoad without a window.
[[nodiscard]] int32_t siblingLoad(FilterLoadParams* params, int32_t index);
