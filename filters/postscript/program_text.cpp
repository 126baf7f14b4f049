// Reading the whole PostScript program through the kernel.
#include "filters/postscript/program_text.h"

#include "filters/common/kernel_io.h"

int32_t readProgramText(KernelHandle handle, KernelBuffer* text) {
    const int64_t length = kernelFileLength(handle);
    if (length < 0)
        return RC_READ_FAILED;
    // Sized to the full length first, so the read below is all or nothing: a short file fails
    // instead of yielding a cut-off program.
    if (!text->allocate(length))
        return RC_NO_MEMORY;
    if (!kernelReadExactly(handle, text->data(), static_cast<int32_t>(length)))
        return RC_READ_FAILED;
    return RC_OK;
}
