/* The kernel's filter chain: the filter modules of one directory, asked in turn whether they
 * recognise a file, then used to load it; saving goes through the EPS module.
 *
 * The modules and their order are a table (filterModuleRow): the EPS module first, then the
 * native raster reader, the TIFF, WMF and PostScript filters. The EPS module is loaded when the
 * chain is opened; each other module the first time a probe reaches it, that is, when the
 * modules before it have refused a file. A module file that is missing is left out; one that is
 * present but cannot be loaded, or lacks fltInfo, is left out too and its loader message kept.
 *
 * The chain itself is opaque. Records that cross this interface carry their size first, so
 * that later versions can add fields at their ends. Not thread-safe: one chain is used by one
 * thread, as the filters themselves expect. */
#ifndef HOST_FILTER_CHAIN_H
#define HOST_FILTER_CHAIN_H

#include <string.h>

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the pixels of a file are read. */
enum {
    FILTER_PATH_NONE = 0,    /* no module accepted the file */
    FILTER_PATH_NATIVE = 1,  /* decoded from the file's own samples; no interpreter runs */
    FILTER_PATH_PREVIEW = 2, /* from the preview image that a DOS EPS file carries */
    FILTER_PATH_RENDERED = 3 /* the PostScript program rendered by an interpreter */
};

/* The sections of a DOS EPS file, in the order in which the EPS module prefers them. */
enum {
    DOS_EPS_NO_SECTION = 0,
    DOS_EPS_POSTSCRIPT = 1,
    DOS_EPS_TIFF_PREVIEW = 2,
    DOS_EPS_WMF_PREVIEW = 3
};

/* How the files that a module accepts begin. */
enum {
    FILTER_SIGNATURE_ANY = 0,       /* no fixed start: always asked */
    FILTER_SIGNATURE_TIFF = 1,      /* "II" 42 or 43, or "MM" 42 or 43 (little/big-endian) */
    FILTER_SIGNATURE_WMF = 2,       /* the placeable key, or a metafile header of type 1 or 2 */
    FILTER_SIGNATURE_POSTSCRIPT = 3 /* "%!PS" */
};
/* Bytes of a file's start that filterSignatureMatches needs to tell every signature. */
#define FILTER_SIGNATURE_BYTES 4

/* One module of the table. */
typedef struct FilterModuleRow {
    const char* fileName; /* in the filter directory: "libepsfilter.so", "QUELLOR.DLL", ... */
    const char* name;     /* for messages: "EPS", "TIFF", "PostScript", ... */
    const char* reads;    /* what it reads, one phrase */
    int32_t path;         /* FILTER_PATH_* of a file the module accepts itself */
    int32_t section;      /* DOS_EPS_*: the section the EPS module hands it, if any */
    int32_t signature;    /* FILTER_SIGNATURE_*: how every file it accepts begins */
} FilterModuleRow;

/* Number of rows; their places in the chain are 0 to count - 1, the EPS module at 0. */
OBRILK_API int32_t filterModuleCount(void);
/* The row at that place, null outside the table. */
OBRILK_API const FilterModuleRow* filterModuleRow(int32_t place);
/* The place of the module that reads the given DOS EPS section, -1 for none. */
OBRILK_API int32_t filterModuleForSection(int32_t section);
/* 1 when a file that begins with the length bytes at head may have the signature, else 0. A
 * file shorter than FILTER_SIGNATURE_BYTES has none but FILTER_SIGNATURE_ANY. */
OBRILK_API int32_t filterSignatureMatches(int32_t signature, const void* head, int32_t length);

typedef struct FilterChain FilterChain;

/* What became of one module of an open chain. */
enum {
    FILTER_MODULE_MISSING = 0, /* its file is not in the directory */
    FILTER_MODULE_WAITING = 1, /* present; loaded when a probe first reaches it */
    FILTER_MODULE_LOADED = 2,
    FILTER_MODULE_FAILED = 3 /* present but not loadable, or without fltInfo: see its message */
};

/* What filterChainProbe found. The caller sets recordSize to its sizeof(FilterProbe), as
 * filterProbeReset does. */
typedef struct FilterProbe {
    uint32_t recordSize;
    int32_t result; /* RC_OK; else the EPS module's result (RC_OPEN_FAILED if never opened) */
    int32_t module; /* place of the module that accepted the file, -1 when none did */
    int32_t reader; /* place of the module whose code reads the pixels: the accepting module,
                       or for a DOS EPS file the one the EPS module hands the chosen section;
                       -1 when none accepted or that module is not in the table */
    int32_t path;   /* FILTER_PATH_* of that reading. For a file refused while the renderers
                       were kept out (LOADOPT_CHAIN_NO_POSTSCRIPT) that only a renderer could
                       read: FILTER_PATH_RENDERED, with the renderer as reader */
    FileInfoRecord fileInfo; /* the accepting module's record; else the EPS module's */
} FilterProbe;

/* A zeroed probe record stamped with the size the caller was compiled with (inline for that
 * reason). */
static inline void filterProbeReset(FilterProbe* probe) {
    memset(probe, 0, sizeof *probe);
    probe->recordSize = sizeof *probe;
}

/* Makes a chain at *chain over the modules of directory (UTF-8), loading the EPS module and
 * noting which other module files are there. RC_OK when the EPS module is loaded; otherwise
 * RC_OPEN_FAILED with nothing loaded and the reason in filterChainModuleMessage(*chain, 0).
 * Either way *chain is to be handed to filterChainClose. RC_BAD_PARAMETER (a null argument) or
 * RC_NO_MEMORY leave *chain null. */
OBRILK_API int32_t filterChainOpen(FilterChain** chain, const char* directory);

/* Unloads every module, last loaded first (the EPS module's unload hook releases the siblings
 * it loaded itself), and frees the chain. A null chain is ignored. */
OBRILK_API void filterChainClose(FilterChain* chain);

/* FILTER_MODULE_* of the module at that place; FILTER_MODULE_MISSING outside the table. */
OBRILK_API int32_t filterChainModuleState(const FilterChain* chain, int32_t place);
/* Why the module at that place is not loaded ("not in the filter directory", the loader's
 * message); empty while it is loaded or waiting. Valid until the chain is closed. */
OBRILK_API const char* filterChainModuleMessage(const FilterChain* chain, int32_t place);

/* Clears the kernel's failure note (host/failure_note.h), opens fileName for reading, asks
 * each module whose signature the file's start has (filterSignatureMatches; a module that
 * cannot read the file is not even loaded) its fltInfo in turn, loading the module first if it
 * has not been tried yet, with a zeroed record and the given options (may be null), keeps the
 * first that answers RC_OK, closes the file. Returns probe->result; RC_BAD_PARAMETER, with the
 * probe untouched, for a null argument or a recordSize below sizeof(FilterProbe), and as the
 * probe's result for options that kernelCheckLoadOptions refuses.
 *
 * The options' chainFlags: LOADOPT_CHAIN_NO_POSTSCRIPT keeps the rendering modules out (they
 * are not even loaded) and has the EPS module read a DOS EPS file through its preview
 * (LOADOPT_SKIP_POSTSCRIPT, on a copy of the options); a PostScript program, or a DOS EPS file
 * whose PostScript section the EPS module would offer, that no other module accepts is then
 * refused with the path FILTER_PATH_RENDERED. LOADOPT_CHAIN_FORCE_POSTSCRIPT asks the rendering
 * modules first, so that a PostScript program that a native module decodes is rendered (when
 * no renderer is there, the others serve as usual, and the path says so). */
OBRILK_API int32_t filterChainProbe(FilterChain* chain, const char16_t* fileName,
                                    LoadOptions* loadOptions, FilterProbe* probe);

/* Loads the file that probe accepted with that module's fltLoad into bitmap, which is reset
 * first (colorOrder 0; the failure note is cleared too) and receives its storage from the filter.
 * Give it the options of the probe. On RC_OK the caller releases the bitmap with
 * kernelFreeBitmap; on any other result it holds nothing. RC_BAD_PARAMETER when probe did not
 * accept the file, the module has no fltLoad, the options are refused, or they keep the
 * renderers out and probe's path is rendered. */
OBRILK_API int32_t filterChainLoad(FilterChain* chain, const char16_t* fileName,
                                   LoadOptions* loadOptions, const FilterProbe* probe,
                                   BitmapRecord* bitmap);

/* As filterChainLoad, but the bitmap is given no storage (BITMAP_STORAGE_NONE) and each row goes
 * to sink with userData as the filter delivers it; the sink may give the bitmap storage
 * (kernelAllocateRows) and store rows itself. The sink only ever sees a bitmap the kernel set up:
 * a row of a picture the kernel refused (above its size limit) ends the load with
 * RC_BAD_PARAMETER, as kernelStoreRow ends it. The bitmap is released as by filterChainLoad. */
OBRILK_API int32_t filterChainLoadRows(FilterChain* chain, const char16_t* fileName,
                                       LoadOptions* loadOptions, const FilterProbe* probe,
                                       BitmapRecord* bitmap, RowCallback sink, uintptr_t userData);

/* Writes bitmap as an EPS file through the EPS module's fltSave with the kernel's grey
 * conversion callbacks. The writer's result is returned unchanged. */
OBRILK_API int32_t filterChainSave(FilterChain* chain, const char16_t* fileName,
                                   BitmapRecord* bitmap);
/* The same with the caller's own block: its fileName, bitmap and conversion callbacks (a host
 * that reads the picture's rows from its file as the writer asks for them). */
OBRILK_API int32_t filterChainSaveRows(FilterChain* chain, FilterSaveParams* params);

#ifdef __cplusplus
}
#endif

#endif
