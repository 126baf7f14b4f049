/* Load options as the kernel and the filters read them: every range and every default in one
 * place. The tool checks what the user typed against the same limits; each filter that reads
 * options calls kernelCheckLoadOptions and works from the settings it returns. */
#ifndef HOST_LOAD_OPTIONS_H
#define HOST_LOAD_OPTIONS_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LOADOPT_DEFAULT_RESOLUTION 96 /* 0.75 point a pixel, the scale of the EPS writer */
#define LOADOPT_MAX_RESOLUTION 9600
#define LOADOPT_DEFAULT_TIMEOUT_SECONDS 30
#define LOADOPT_MAX_TIMEOUT_SECONDS 86400
#define LOADOPT_MAX_TARGET_SIDE 1000000 /* pixels; the bitmap's size limit usually comes first */
#define LOADOPT_DEFAULT_ALPHA_BITS 4
/* The interpreter's memory: by default twice the largest page a filter delivers (1 GiB). */
#define LOADOPT_DEFAULT_MEMORY_MIB 2048
#define LOADOPT_MIN_MEMORY_MIB 32 /* below this the interpreter cannot start */
#define LOADOPT_MAX_MEMORY_MIB (1 << 20)

/* The options with every default filled in. */
typedef struct LoadSettings {
    uint32_t flags;
    int32_t resolution;     /* 1..LOADOPT_MAX_RESOLUTION */
    int32_t timeoutSeconds; /* 1..LOADOPT_MAX_TIMEOUT_SECONDS */
    int32_t targetWidth;    /* 0: not asked; else 1..LOADOPT_MAX_TARGET_SIDE */
    int32_t targetHeight;
    int32_t alphaBits;   /* 1 (no anti-aliasing), 2 or 4 */
    int32_t transparent; /* 0 or 1 */
    int64_t memoryLimitBytes;
    uint32_t chainFlags;
} LoadSettings;

/* A zeroed record stamped with its size: every option at its default. */
OBRILK_API void kernelInitLoadOptions(LoadOptions* options);

/* Fills settings from options (null: all defaults). recordSize must be a multiple of 4 from 8
 * to sizeof(LoadOptions), the fields beyond it keeping their defaults; 0 stands for
 * sizeof(LoadOptions), so that a zeroed record means every default. RC_OK; RC_BAD_PARAMETER for a
 * record size or an option out of range (settings then hold the defaults). settings must not be
 * null. */
OBRILK_API int32_t kernelCheckLoadOptions(const LoadOptions* options, LoadSettings* settings);

/* The size in pixels asked for a picture whose natural size is naturalWidth x naturalHeight (in
 * any unit; only their ratio is used): both targets as given, or one of them with the other side
 * in proportion, rounded to the nearest pixel and at least 1. RC_OK with the size; RC_FAILURE
 * when no target is set (the size is left alone); RC_BAD_PARAMETER for a natural side that is
 * not above 0. */
OBRILK_API int32_t kernelFitTarget(const LoadSettings* settings, double naturalWidth,
                                   double naturalHeight, int32_t* width, int32_t* height);

#ifdef __cplusplus
}
#endif

#endif
