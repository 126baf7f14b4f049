/* What the kernel library offers its host beyond the operations filters call: its own file
 * operations (the ones in force until redirected), bitmap release, a row sink and the
 * grey conversion callbacks for fltSave. */
#ifndef HOST_OBRILK_H
#define HOST_OBRILK_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's own file operations: in force at start-up and after every restoring redirect.
 * They ignore their user data. Files are buffered inside the kernel. */
OBRILK_API KernelHandle kernelFileOpen(const char16_t* name, int32_t flags, int32_t mode,
                                       uintptr_t data);
OBRILK_API int32_t kernelFileRead(KernelHandle handle, void* buffer, int32_t count, uintptr_t data);
OBRILK_API int32_t kernelFileWrite(KernelHandle handle, const void* buffer, int32_t count,
                                   uintptr_t data);
OBRILK_API int32_t kernelFileSeek(KernelHandle handle, int32_t offset, int32_t origin,
                                  uintptr_t data);
OBRILK_API int32_t kernelFileClose(KernelHandle handle, uintptr_t data);

/* The operating system's reason (an errno value) for the last kernel file operation that
 * failed: an open or create, a read, a write-back of buffered bytes, a seek that a pipe or
 * device cannot make, a close. Kept until kernelClearFileError; 0 when none failed since. */
OBRILK_API int32_t kernelLastFileError(void);
OBRILK_API void kernelClearFileError(void);

/* A zeroed bitmap record with recordSize set, ready for kernelInitBitmap or a filter. */
OBRILK_API void kernelResetBitmap(BitmapRecord* bitmap);
/* Releases the storage that kernelInitBitmap gave; the record is reset. */
OBRILK_API void kernelFreeBitmap(BitmapRecord* bitmap);
/* Gives a bitmap that kernelInitBitmap initialised without storage (BITMAP_STORAGE_NONE) its
 * storage for every row, zeroed, leaving every other field as it is; storage becomes WHOLE.
 * RC_BAD_PARAMETER for a bitmap that has storage, RC_NO_MEMORY when it cannot be had. */
OBRILK_API int32_t kernelAllocateRows(BitmapRecord* bitmap);
/* Bytes of one row of pixels without padding: (width * bitsPerPixel + 7) / 8. */
OBRILK_API int32_t kernelRowBytes(int32_t width, int32_t bitsPerPixel);

/* The layout of the bitmap's samples: BITMAP_LAYOUT_UNSPECIFIED resolved by its depth (1, 4
 * and 8 bits palette, or grey without a palette; 24 RGB; 32 CMYK), an explicit layout as set
 * when it fits the depth; BITMAP_LAYOUT_UNSPECIFIED when it does not, or for a null bitmap. */
OBRILK_API int32_t kernelSampleLayoutOf(const BitmapRecord* bitmap);

/* Row sink for fltLoad: stores the row at rowIndex of the bitmap's storage (userData unused).
 * Returns RC_BAD_PARAMETER for a bitmap without storage or a row index out of range. */
OBRILK_API int32_t kernelStoreRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap,
                                  const uint8_t* row, uint32_t flags, int32_t rowIndex,
                                  int32_t lineCount, uintptr_t userData);

/* Conversion callbacks for fltSave: 8-bit grey rows of every sample layout
 * (kernelSampleLayoutOf): palette indices through their palette, grey levels as they are, RGB,
 * CMYK (converted as PostScript converts it to RGB) and RGBA (composed over white) as BT.601
 * luminance; colorOrder 0 RGB, 1 BGR. Only 8 bits per pixel can be asked for. The working bitmap
 * and the row buffer come from kernelAlloc and go back in kernelEndGreyConvert. */
OBRILK_API int32_t kernelBeginGreyConvert(BitmapRecord* source, BitmapRecord** workBitmap,
                                          int32_t bitsPerPixel, uint32_t* flags,
                                          uint8_t** rowBuffer, int32_t one, uintptr_t callbackData1,
                                          uintptr_t callbackData2, uintptr_t* convertContext);
OBRILK_API int32_t kernelConvertGreyRow(BitmapRecord* source, BitmapRecord* workBitmap,
                                        uint8_t* rowBuffer, int32_t rowIndex, int32_t lineCount,
                                        uint32_t saveFlags, uintptr_t callbackData1,
                                        uintptr_t callbackData2, uintptr_t convertContext);
OBRILK_API int32_t kernelEndGreyConvert(BitmapRecord* source, BitmapRecord** workBitmap,
                                        uint32_t* flags, uint8_t** rowBuffer,
                                        uintptr_t* convertContext);

/* Fills params for an 8-bit grey save of bitmap to fileName through the conversion callbacks
 * above; every other field is zero. */
OBRILK_API void kernelInitGreySave(FilterSaveParams* params, const char16_t* fileName,
                                   BitmapRecord* bitmap);

#ifdef __cplusplus
}
#endif

#endif
