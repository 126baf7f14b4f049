/* The kernel's filter chain: the filter modules of one directory, asked in turn whether they
 * recognise a file, then used to load it; saving goes through the EPS module.
 *
 * Modules are tried in a fixed order: the EPS module first, then the TIFF, WMF and PostScript
 * filters. The EPS module is loaded when the chain is opened; each other module the first time a
 * probe reaches it, that is, when the modules before it have refused a file. A module file that
 * is missing is left out; one that is present but cannot be loaded, or lacks fltInfo, is left out
 * too and its loader message kept. Not thread-safe: one chain is
 * used by one thread, as the filters themselves expect. */
#ifndef HOST_FILTER_CHAIN_H
#define HOST_FILTER_CHAIN_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILTER_CHAIN_SLOTS 4
#define FILTER_CHAIN_EPS_SLOT 0
#define FILTER_CHAIN_TIFF_SLOT 1
#define FILTER_CHAIN_WMF_SLOT 2
#define FILTER_CHAIN_POSTSCRIPT_SLOT 3
#define FILTER_CHAIN_NAME_CHARS 32
#define FILTER_CHAIN_MESSAGE_CHARS 512
#define FILTER_CHAIN_DIRECTORY_CHARS 4096
/* The read buffer size handed to fltLoad. */
#define FILTER_CHAIN_LOAD_BUFFER (64 * 1024)

typedef struct FilterChainSlot {
    char fileName[FILTER_CHAIN_NAME_CHARS];   /* "libepsfilter.so", "QUELLOR.DLL", ... */
    int32_t present;                          /* 1 when the file exists in the directory */
    void* module;                             /* dlopen handle; null when not loaded */
    FilterInfoEntry info;                     /* null when not loaded */
    FilterLoadEntry load;                     /* may be null in a loaded module */
    FilterSaveEntry save;                     /* may be null in a loaded module */
    char message[FILTER_CHAIN_MESSAGE_CHARS]; /* why a present module was not loaded; empty
                                                 while it has not been tried yet */
} FilterChainSlot;

typedef struct FilterChain {
    FilterChainSlot slots[FILTER_CHAIN_SLOTS];    /* in the order they are asked */
    char directory[FILTER_CHAIN_DIRECTORY_CHARS]; /* where the modules not yet loaded are */
} FilterChain;

/* What filterChainProbe found. */
typedef struct FilterProbe {
    int32_t result; /* RC_OK; else the EPS module's result (RC_OPEN_FAILED if never opened) */
    int32_t slot;   /* the slot that accepted the file, -1 when none did */
    FileInfoRecord fileInfo; /* the accepting module's record; else the EPS module's */
} FilterProbe;

/* Loads the EPS module of directory (UTF-8) and notes which other module files are there.
 * RC_OK when the EPS module is loaded;
 * otherwise RC_OPEN_FAILED with the reason in slots[0].message and nothing left loaded. The
 * record is filled in every case and may be handed to filterChainClose. */
OBRILK_API int32_t filterChainOpen(FilterChain* chain, const char* directory);

/* Unloads every module, last loaded first; the EPS module's detach hook releases its
 * siblings. The record is cleared. */
OBRILK_API void filterChainClose(FilterChain* chain);

/* Opens fileName for reading, asks each module's fltInfo in turn (loading the module first if
 * it has not been tried yet) with a zeroed record and the given options (may be null), keeps the
 * first that answers RC_OK, closes the file. Returns probe->result. */
OBRILK_API int32_t filterChainProbe(FilterChain* chain, const char16_t* fileName,
                                    LoadOptions* loadOptions, FilterProbe* probe);

/* Loads the file that probe accepted with that module's fltLoad into bitmap, which is reset
 * first (colorOrder 0) and receives its storage from the filter. On RC_OK the caller releases
 * the bitmap with kernelFreeBitmap; on any other result it holds nothing. RC_BAD_PARAMETER when
 * probe did not accept the file or the module has no fltLoad. */
OBRILK_API int32_t filterChainLoad(FilterChain* chain, const char16_t* fileName,
                                   LoadOptions* loadOptions, FilterProbe* probe,
                                   BitmapRecord* bitmap);

/* Writes bitmap as an EPS file through the EPS module's fltSave with the kernel's grey
 * conversion callbacks. The writer's result is returned unchanged. */
OBRILK_API int32_t filterChainSave(FilterChain* chain, const char16_t* fileName,
                                   BitmapRecord* bitmap);

#ifdef __cplusplus
}
#endif

#endif
