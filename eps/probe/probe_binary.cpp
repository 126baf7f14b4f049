// Binary branch of the probe: asks the siblings about the sections of a DOS EPS binary file,
// in the order PostScript section, TIFF preview, WMF preview, and stamps the record with this
// module's format code for the one that was accepted.
//
// A sibling's own error code is never passed on: only a result of exactly RC_OK counts.
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/probe/binary_header.h"
#include "eps/probe/probe.h"
#include "eps/siblings/section_window.h"

namespace {

enum class PostScriptCheck { accepted, notAccepted, unreadable, noMemory };

bool skipsPostScript(const FilterInfoParams& params) {
    return params.loadOptions != nullptr &&
           (params.loadOptions->flags & LOADOPT_SKIP_POSTSCRIPT) != 0;
}

// Reads the first 30 bytes of the PostScript section and, when they start a PostScript
// program and the section has a length, asks the PostScript sibling about it.
PostScriptCheck checkPostScript(FilterInfoParams* params, const BinaryEpsHeader& header) {
    const uint32_t length = header.postScriptLength;
    auto* sectionHead = static_cast<uint8_t*>(kernelAlloc(kEpsHeadBytes));
    if (sectionHead == nullptr)
        return PostScriptCheck::noMemory;
    (void)kernelSeek(params->fileHandle, static_cast<int32_t>(header.postScriptOffset),
                     KERNEL_SEEK_SET);
    if (kernelRead(params->fileHandle, sectionHead, kEpsHeadBytes) != kEpsHeadBytes) {
        kernelFree(sectionHead);
        return PostScriptCheck::unreadable;
    }
    const bool isPostScript = std::memcmp(sectionHead, "%!PS", 4) == 0;
    kernelFree(sectionHead);
    (void)kernelSeek(params->fileHandle, 0, KERNEL_SEEK_SET);

    if (isPostScript && length != 0 &&
        siblingInfoInSection(params, kSiblingPostScript,
                             static_cast<int32_t>(header.postScriptOffset),
                             static_cast<int32_t>(length)) == RC_OK)
        return PostScriptCheck::accepted;
    return PostScriptCheck::notAccepted;
}

// A TIFF preview, when there is one, is the only preview tried.
int32_t checkPreviews(FilterInfoParams* params, const BinaryEpsHeader& header) {
    FileInfoRecord* info = params->fileInfo;
    if (header.tiffOffset != 0) {
        if (siblingInfoInSection(params, kSiblingTiff, static_cast<int32_t>(header.tiffOffset),
                                 static_cast<int32_t>(header.tiffLength)) != RC_OK)
            return RC_FAILURE;
        info->format = FMT_EPS_TIFF_PREVIEW;
        info->tiffPreviewMark = 1;
        return RC_OK;
    }
    if (header.wmfOffset != 0 &&
        siblingInfoInSection(params, kSiblingWmf, static_cast<int32_t>(header.wmfOffset),
                             static_cast<int32_t>(header.wmfLength)) == RC_OK) {
        info->format = FMT_EPS_WMF_PREVIEW;
        return RC_OK;
    }
    return RC_FAILURE;
}

} // namespace

int32_t probeBinaryEps(FilterInfoParams* params, const uint8_t* head) {
    const BinaryEpsHeader header = readBinaryEpsHeader(head);
    if (header.postScriptOffset != 0 && !skipsPostScript(*params)) {
        switch (checkPostScript(params, header)) {
        case PostScriptCheck::accepted:
            params->fileInfo->format = FMT_EPS_POSTSCRIPT;
            return RC_OK;
        case PostScriptCheck::noMemory:
            return RC_NO_MEMORY;
        case PostScriptCheck::unreadable:
            return RC_FAILURE; // no preview is tried
        case PostScriptCheck::notAccepted:
            break;
        }
    }
    return checkPreviews(params, header);
}
