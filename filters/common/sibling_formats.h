/* Format codes that the sibling filters write into FileInfoRecord.format for their own formats.
 * They are distinct from the EPS module's codes, which the EPS probe writes over them. */
#ifndef FILTERS_COMMON_SIBLING_FORMATS_H
#define FILTERS_COMMON_SIBLING_FORMATS_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FMT_TIFF = 101,       /* QUELLOR.DLL */
    FMT_POSTSCRIPT = 102, /* VANTRICE.DLL */
    FMT_WMF = 103,        /* DRUMBEY.DLL */
    FMT_EPS_RASTER = 104  /* libepsraster.so: a raster page decoded natively */
};

#ifdef __cplusplus
}
#endif

#endif
