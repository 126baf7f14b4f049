// The sections of a DOS EPS file, from its header (the EPS module's own reader of it).
#include "host/dos_eps_sections.h"

#include <cstring>

#include "eps/probe/binary_header.h"
#include "eps/probe/probe.h"

extern "C" int32_t kernelReadDosEpsSections(KernelHandle handle, DosEpsSections* sections) {
    if (sections == nullptr)
        return RC_BAD_PARAMETER;
    std::memset(sections, 0, sizeof *sections);
    uint8_t head[kEpsHeadBytes];
    if (kernelSeek(handle, 0, KERNEL_SEEK_SET) != 0 ||
        kernelRead(handle, head, kEpsHeadBytes) != kEpsHeadBytes || !hasBinaryEpsMagic(head))
        return RC_FAILURE;
    const BinaryEpsHeader header = readBinaryEpsHeader(head);
    sections->postScriptOffset = header.postScriptOffset;
    sections->postScriptLength = header.postScriptLength;
    sections->wmfOffset = header.wmfOffset;
    sections->wmfLength = header.wmfLength;
    sections->tiffOffset = header.tiffOffset;
    sections->tiffLength = header.tiffLength;
    sections->checksum = uint32_t{head[28]} | uint32_t{head[29]} << 8;
    sections->tiffPreview = header.tiffOffset != 0 ? 1 : 0;
    sections->wmfPreview = header.wmfOffset != 0 ? 1 : 0;
    // As the EPS module asks before it offers the section: 30 bytes there, starting "%!PS".
    uint8_t start[kEpsHeadBytes];
    sections->postScriptUsable =
        header.postScriptOffset != 0 && header.postScriptLength != 0 &&
        header.postScriptOffset <= INT32_MAX &&
        kernelSeek(handle, static_cast<int32_t>(header.postScriptOffset), KERNEL_SEEK_SET) ==
            static_cast<int32_t>(header.postScriptOffset) &&
        kernelRead(handle, start, kEpsHeadBytes) == kEpsHeadBytes &&
        std::memcmp(start, "%!PS", 4) == 0;
    return RC_OK;
}
