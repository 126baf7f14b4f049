/* The exported entry points of the EPS filter module. */
#ifndef EPS_FILTER_ENTRY_POINTS_H
#define EPS_FILTER_ENTRY_POINTS_H

#include "eps/filter/filter_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILTER_API __attribute__((visibility("default")))

/* Probes the open file and fills params->fileInfo. */
FILTER_API int32_t fltInfo(FilterInfoParams* params);
/* Delivers the image rows of the file that fltInfo recognised. */
FILTER_API int32_t fltLoad(FilterLoadParams* params);
/* Writes the bitmap as an 8-bit grey EPS file. */
FILTER_API int32_t fltSave(FilterSaveParams* params);
/* Module entry: reason 1 process attach, 0 process detach. Always 1. */
FILTER_API int32_t DllMain(void* module, uint32_t reason, void* reserved);

#ifdef __cplusplus
}
#endif

#endif
