// Reading the whole PostScript program through the kernel.
#pragma once

#include "eps/kernel/kernel.h"
#include "filters/common/kernel_buffer.h"

// Reads the file from its start into text. RC_OK; RC_NO_MEMORY; RC_READ_FAILED when the
// kernel delivers fewer bytes than the file's length or cannot seek.
[[nodiscard]] int32_t readProgramText(KernelHandle handle, KernelBuffer* text);
