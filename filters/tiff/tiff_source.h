// libtiff over the kernel's file operations: client procedures on a kernel handle, with
// libtiff's messages silenced.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "eps/kernel/kernel.h"
#include "filters/common/kernel_buffer.h"

// The kernel file that libtiff reads. Reads stop at the file's length, which inside a section
// window is the section's, so libtiff never reads the bytes that follow the section.
struct TiffSource {
    KernelHandle handle = KERNEL_NO_HANDLE;
    int64_t length = 0;
    int64_t position = 0;
    KernelBuffer copy; // the whole file, for the layouts libtiff reads only when mapped
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPointer = std::unique_ptr<TIFF, TiffCloser>;

// Measures the file and puts its position at the start. False when the kernel cannot seek.
[[nodiscard]] bool attachTiffSource(TiffSource* source, KernelHandle handle);

// True when the file starts with a classic or a big TIFF header.
[[nodiscard]] bool hasTiffSignature(TiffSource* source);

// Opens libtiff on the source (positioned anywhere). Null when libtiff refuses the file or
// memory runs out. Closing the result leaves the kernel handle open: its owner closes it. The
// source must outlive the result.
[[nodiscard]] TiffPointer openTiff(TiffSource* source);
