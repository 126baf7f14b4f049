/* The kernel operations that filter modules call. The kernel library (libobrilk) provides
 * them; every filter module and the host link against that one library, so there is one file
 * table and one redirection state in the process. */
#ifndef EPS_KERNEL_KERNEL_H
#define EPS_KERNEL_KERNEL_H

#include "eps/filter/filter_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OBRILK_BUILDING)
#define OBRILK_API __attribute__((visibility("default")))
#else
#define OBRILK_API
#endif

/* Open flags and permission modes. */
#define KERNEL_OPEN_READ 0x0
#define KERNEL_OPEN_READWRITE 0x2
#define KERNEL_OPEN_CREATE 0x100
#define KERNEL_MODE_READABLE 0x100
#define KERNEL_MODE_WRITABLE 0x80

/* Seek origins. */
#define KERNEL_SEEK_SET 0
#define KERNEL_SEEK_CUR 1
#define KERNEL_SEEK_END 2

/* Operations that kernelRedirectIO exchanges. Each gets the arguments of the kernel operation
 * it stands for, followed by its user data. */
typedef KernelHandle (*KernelOpenOp)(const char16_t* name, int32_t flags, int32_t mode,
                                     uintptr_t data);
typedef int32_t (*KernelReadOp)(KernelHandle handle, void* buffer, int32_t count, uintptr_t data);
typedef int32_t (*KernelWriteOp)(KernelHandle handle, const void* buffer, int32_t count,
                                 uintptr_t data);
typedef int32_t (*KernelSeekOp)(KernelHandle handle, int32_t offset, int32_t origin,
                                uintptr_t data);
typedef int32_t (*KernelCloseOp)(KernelHandle handle, uintptr_t data);

/* A handle, or -1. Flags 0 with mode 0x100 open an existing file for reading; flags 0x102
 * with mode 0x80 create a missing file, truncate an existing one, and open it for writing.
 * A pipe or device is read or written in sequence: a seek may move only within what the
 * kernel still holds of it, and otherwise fails. */
OBRILK_API KernelHandle kernelOpen(const char16_t* name, int32_t flags, int32_t mode);
/* 0; -1 for a handle that is not open, or when bytes written to the file could not all be
 * written back to it or its close failed (the handle is closed all the same). */
OBRILK_API int32_t kernelClose(KernelHandle handle);
/* Bytes read (0 at the end of the file), or -1 on an error. */
OBRILK_API int32_t kernelRead(KernelHandle handle, void* buffer, int32_t count);
/* Bytes written, or -1 on an error, also when bytes written before could not be written back
 * to the file: once that happened, every later write fails. */
OBRILK_API int32_t kernelWrite(KernelHandle handle, const void* buffer, int32_t count);
/* The new position from the start of the file, or -1. */
OBRILK_API int32_t kernelSeek(KernelHandle handle, int32_t offset, int32_t origin);
/* Null when out of memory (or for a negative size). */
OBRILK_API void* kernelAlloc(int32_t size);
OBRILK_API void kernelFree(void* block);
/* Gives the bitmap zeroed storage for width x height pixels of bitsPerPixel (1, 4, 8, 24, 32),
 * rows padded to 4 bytes, sets BITMAP_FLAG_HAS_STORAGE and leaves the sample layout
 * unspecified. RC_OK, RC_NO_MEMORY, RC_BAD_PARAMETER. Release with kernelFreeBitmap. */
OBRILK_API int32_t kernelInitBitmap(BitmapRecord* bitmap, uint32_t recordSize, int32_t width,
                                    int32_t height, int32_t bitsPerPixel);
/* Copies count (1..256) entries of blue, green, red, 0 into the bitmap's palette. */
OBRILK_API int32_t kernelSetPalette(BitmapRecord* bitmap, const PaletteEntry* entries,
                                    int32_t count);
/* Exchanges the operations and user data of every slot whose variable address is not null:
 * afterwards the given operations are in force and each variable holds what was in force
 * before. A second call with the same ten arguments restores the earlier state. */
OBRILK_API int32_t kernelRedirectIO(KernelOpenOp* openOp, KernelReadOp* readOp,
                                    KernelWriteOp* writeOp, KernelSeekOp* seekOp,
                                    KernelCloseOp* closeOp, uintptr_t* openData,
                                    uintptr_t* readData, uintptr_t* writeData, uintptr_t* seekData,
                                    uintptr_t* closeData);

#ifdef __cplusplus
}
#endif

#endif
