/* Records, result codes and format codes shared by the kernel and every filter module.
 *
 * Plain C records: the kernel allocates them and passes them by pointer. Fields after the
 * "kernel's own" markers belong to the kernel; a filter module never reads or writes them. */
#ifndef EPS_FILTER_FILTER_TYPES_H
#define EPS_FILTER_FILTER_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. RC_OK is 1 and RC_FAILURE is 0: compare with RC_OK, never test as a boolean. */
enum {
    RC_OK = 1,
    RC_FAILURE = 0,
    RC_NO_MEMORY = -1,
    RC_WRITE_FAILED = -5,
    RC_READ_FAILED = -7,
    RC_BAD_FORMAT = -9,
    RC_OPEN_FAILED = -10,
    RC_BAD_PARAMETER = -13,
    RC_CREATE_FAILED = -14,
    RC_BPP_UNSUPPORTED = -27
};

/* Format codes of the EPS module. Sibling filters use codes of their own (filters/common). */
enum {
    FMT_EPS_HEXIMAGE = 16,
    FMT_EPS_TIFF_PREVIEW = 63,
    FMT_EPS_WMF_PREVIEW = 64,
    FMT_EPS_POSTSCRIPT = 300
};

/* LoadOptions.flags: do not use the PostScript section of a DOS EPS binary file. */
#define LOADOPT_SKIP_POSTSCRIPT 0x20000u

/* Row callback flags. */
#define ROW_FLAGS_ALWAYS 0x3u
#define ROW_FLAG_FIRST 0x4u
#define ROW_FLAG_LAST 0x8u

/* BitmapRecord.flags: the bitmap already holds pixel storage. */
#define BITMAP_FLAG_HAS_STORAGE 0x1u

/* BitmapRecord.sampleLayout: how the bytes of a pixel are read. Unspecified takes the layout
 * from bitsPerPixel: 1, 4, 8 palette indices (grey levels without a palette), 24 RGB, 32 CMYK.
 * RGB and RGBA follow colorOrder (1: blue first); alpha is straight, not premultiplied,
 * 0 transparent to 255 opaque. */
#define BITMAP_LAYOUT_UNSPECIFIED 0
#define BITMAP_LAYOUT_GREY 1    /* 1, 4 or 8 bits, levels from black to white; no palette */
#define BITMAP_LAYOUT_PALETTE 2 /* 1, 4 or 8 bits */
#define BITMAP_LAYOUT_RGB 3     /* 24 bits */
#define BITMAP_LAYOUT_CMYK 4    /* 32 bits */
#define BITMAP_LAYOUT_RGBA 5    /* 32 bits */

/* BitmapRecord.storage (kernel's own): kernelInitBitmap gives storage for every row (WHOLE), or
 * none (NONE: a host whose row callback writes each row on, never reading the bitmap's rows). */
#define BITMAP_STORAGE_WHOLE 0
#define BITMAP_STORAGE_NONE 1

/* BitmapRecord.viewPerspective values. */
#define VIEW_TOP_DOWN 1
#define VIEW_BOTTOM_UP 4

/* Kernel file handles; -1 means none. */
typedef int32_t KernelHandle;
#define KERNEL_NO_HANDLE (-1)

/* Characters of FileInfoRecord.compression, terminator included. */
#define FILEINFO_COMPRESSION_CHARS 32

/* LoadOptions.chainFlags: which filter the chain lets handle PostScript. */
#define LOADOPT_CHAIN_NO_POSTSCRIPT 0x1u /* never run the PostScript interpreter */
#define LOADOPT_CHAIN_FORCE_POSTSCRIPT                                                             \
    0x2u /* render with the interpreter whatever reads the file */

/* Load options. Zeroed kernel fields mean the defaults; every range is checked by
 * kernelCheckLoadOptions (host/load_options.h), which every filter that reads them calls.
 * Set the record up with kernelInitLoadOptions, which stamps recordSize. */
typedef struct LoadOptions {
    uint32_t flags; /* only LOADOPT_SKIP_POSTSCRIPT reaches the EPS module */
    /* kernel's own */
    uint32_t recordSize;    /* sizeof(LoadOptions) of the caller; 0 stands for this size */
    int32_t resolution;     /* dots per inch for rasterising filters; 0 means 96 */
    int32_t timeoutSeconds; /* upper bound for one rasterisation; 0 means 30 */
    int32_t targetWidth;    /* pixels; 0 keeps the aspect ratio of targetHeight, or the page */
    int32_t targetHeight;   /* pixels; both given: exactly that size */
    int32_t alphaBits;      /* anti-aliasing of text and graphics: 0 means 4; 1 is off; 2, 4 */
    int32_t transparent;    /* 1: background left transparent (RGBA) where the filter can */
    int32_t memoryLimitMiB; /* interpreter's memory beyond its start; 0 derives it from the
                               largest page */
    uint32_t chainFlags;    /* LOADOPT_CHAIN_* */
} LoadOptions;

typedef struct FileInfoRecord {
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t imageSize;
    char16_t compression[FILEINFO_COMPRESSION_CHARS];
    int32_t tiffPreviewMark;
    /* kernel's own */
    int32_t xResolution; /* dots per inch, 0 when unknown */
    int32_t yResolution;
} FileInfoRecord;

/* Palette entries are 4 bytes: blue, green, red, 0. */
typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

typedef struct BitmapRecord {
    uint32_t recordSize; /* handed to kernelInitBitmap unchanged; sizeof(BitmapRecord) */
    int32_t width;
    int32_t height;
    uint32_t flags;
    int32_t paletteCount;
    int32_t viewPerspective;
    int32_t colorOrder; /* 0 RGB, 1 BGR */
    /* kernel's own */
    int32_t bitsPerPixel;
    int32_t sampleLayout; /* BITMAP_LAYOUT_*; kernelInitBitmap sets it to 0 */
    int32_t rowStride;    /* bytes per stored row, padded to 4 */
    uint8_t* pixels;      /* rowStride * height bytes, rows in delivery order */
    PaletteEntry palette[256];
    int32_t storage; /* BITMAP_STORAGE_*: what kernelInitBitmap gives */
} BitmapRecord;

/* Receives one decoded row; 1 means go on, anything else ends the load with that result. */
typedef int32_t (*RowCallback)(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                               uint32_t flags, int32_t rowIndex, int32_t lineCount,
                               uintptr_t userData);

typedef struct FilterInfoParams {
    KernelHandle fileHandle;
    FileInfoRecord* fileInfo;
    LoadOptions* loadOptions; /* may be null: flags 0 */
} FilterInfoParams;

typedef struct FilterLoadParams {
    const char16_t* fileName;
    BitmapRecord* bitmap;
    RowCallback rowCallback;
    uintptr_t userData;
    int32_t bufferSize;
    FileInfoRecord* fileInfo;
    /* kernel's own */
    LoadOptions* loadOptions; /* what the kernel probed with; may be null */
} FilterLoadParams;

/* Conversion callbacks that the kernel hands to fltSave. */
typedef int32_t (*BeginConvertCallback)(BitmapRecord* source, BitmapRecord** workBitmap,
                                        int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                        int32_t one, uintptr_t callbackData1,
                                        uintptr_t callbackData2, uintptr_t* convertContext);
typedef int32_t (*ConvertRowCallback)(BitmapRecord* source, BitmapRecord* workBitmap,
                                      uint8_t* rowBuffer, int32_t rowIndex, int32_t lineCount,
                                      uint32_t saveFlags, uintptr_t callbackData1,
                                      uintptr_t callbackData2, uintptr_t convertContext);
typedef int32_t (*EndConvertCallback)(BitmapRecord* source, BitmapRecord** workBitmap,
                                      uint32_t* flags, uint8_t** rowBuffer,
                                      uintptr_t* convertContext);

/* fltSave sets this bit in saveFlags before asking for rows. */
#define SAVEFLAG_WRITER_ROWS 0x800u

#pragma pack(push, 1)
typedef struct FilterSaveParams {
    const char16_t* fileName;
    BitmapRecord* bitmap;
    int32_t bitsPerPixel;
    /* kernel's own */
    int32_t quality;
    /* */
    uint32_t saveFlags;
    uintptr_t callbackData1;
    uintptr_t callbackData2;
    /* kernel's own */
    int32_t pageNumber;
    /* */
    BeginConvertCallback beginConvert;
    EndConvertCallback endConvert;
    ConvertRowCallback convertRow;
} FilterSaveParams;
#pragma pack(pop)

/* Entry points of a filter module, as looked up by name. */
typedef int32_t (*FilterInfoEntry)(FilterInfoParams* params);
typedef int32_t (*FilterLoadEntry)(FilterLoadParams* params);
typedef int32_t (*FilterSaveEntry)(FilterSaveParams* params);

#ifdef __cplusplus
}
#endif

#endif
