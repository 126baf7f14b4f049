// Preview load: the TIFF or WMF sibling loads its preview from inside the EPS file, through a
// section window on a handle of our own. The header's magic is not checked again here.
#include "eps/kernel/kernel.h"
#include "eps/load/load.h"
#include "eps/probe/binary_header.h"
#include "eps/probe/probe.h"
#include "eps/siblings/section_window.h"

int32_t loadPreviewSection(FilterLoadParams* params, int32_t sibling) {
    if (params->fileName == nullptr)
        return RC_BAD_PARAMETER;
    const KernelHandle file = kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (file == KERNEL_NO_HANDLE)
        return RC_OPEN_FAILED;

    uint8_t head[kEpsHeadBytes];
    if (kernelRead(file, head, kEpsHeadBytes) != kEpsHeadBytes) {
        (void)kernelClose(file);
        return RC_READ_FAILED;
    }
    const BinaryEpsHeader header = readBinaryEpsHeader(head);
    const bool tiff = sibling == kSiblingTiff;
    const uint32_t offset = tiff ? header.tiffOffset : header.wmfOffset;
    const uint32_t length = tiff ? header.tiffLength : header.wmfLength;

    // The sibling delivers the rows to the caller's rowCallback itself.
    const int32_t result = siblingLoadInSection(params, file, sibling, static_cast<int32_t>(offset),
                                                static_cast<int32_t>(length));
    (void)kernelClose(file);
    return result;
}
