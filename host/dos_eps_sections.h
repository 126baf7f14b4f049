/* The sections a DOS EPS binary file names in its 30-byte header, read through the kernel, for
 * hosts that need to know what the EPS module would hand on (the filter chain, the tool's
 * messages). The EPS module reads the header itself. */
#ifndef HOST_DOS_EPS_SECTIONS_H
#define HOST_DOS_EPS_SECTIONS_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DosEpsSections {
    /* 1 when the EPS module would offer the PostScript section to the PostScript filter: it
     * has an offset and a length, and its first 30 bytes can be read and start with "%!PS". */
    int32_t postScriptUsable;
    int32_t tiffPreview; /* 1 when the header gives a TIFF preview's offset */
    int32_t wmfPreview;  /* 1 when it gives a WMF preview's offset */
    /* The header's fields as they stand, unchecked against the file. */
    uint32_t postScriptOffset;
    uint32_t postScriptLength;
    uint32_t wmfOffset;
    uint32_t wmfLength;
    uint32_t tiffOffset;
    uint32_t tiffLength;
    uint32_t checksum; /* bytes 28 and 29; 0xFFFF when the writer left it unused */
} DosEpsSections;

/* Reads the header from the start of the open file (the position is left anywhere). RC_OK with
 * the sections for a DOS EPS file; RC_FAILURE, and sections zeroed, for any other file. */
OBRILK_API int32_t kernelReadDosEpsSections(KernelHandle handle, DosEpsSections* sections);

#ifdef __cplusplus
}
#endif

#endif
