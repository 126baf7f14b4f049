/* Test controls of the kernel stand-in: make resources fail on purpose and count what is
 * held, so a test can prove that every path releases what it took. Counters and failure
 * settings are process-wide; kernelTestReset clears them. */
#ifndef HOST_TEST_CONTROLS_H
#define HOST_TEST_CONTROLS_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears every failure setting, every call counter and the trace hook. Live allocations and
 * open handles are not reset: they count what is really held. */
OBRILK_API void kernelTestReset(void);
/* The n-th kernelAlloc from now (1 = the next) returns null; 0 turns it off. */
OBRILK_API void kernelTestFailAllocation(int32_t n);
/* The n-th kernelRead from now delivers only count / 2 bytes; 0 turns it off. */
OBRILK_API void kernelTestShortRead(int32_t n);
/* The n-th kernelWrite from now writes only count / 2 bytes; 0 turns it off. */
OBRILK_API void kernelTestShortWrite(int32_t n);
/* The n-th kernelOpen from now returns -1; 0 turns it off. */
OBRILK_API void kernelTestFailOpen(int32_t n);
/* The n-th write-back from now of a file's buffered bytes (when its buffer is full, when it
 * moves or at the close) or of a large write fails as a full disk would (ENOSPC); 0 turns it
 * off. */
OBRILK_API void kernelTestFailWriteBack(int32_t n);

/* 1: the filter chain asks every module whatever the file's start, as its test doubles read
 * any file; 0 (the default) leaves out the modules whose signature the file lacks. */
OBRILK_API void kernelTestAskEveryModule(int32_t on);

/* Calls made since the last reset (a failed one counts too). */
OBRILK_API int32_t kernelTestAllocationCalls(void);
OBRILK_API int32_t kernelTestReadCalls(void);
OBRILK_API int32_t kernelTestWriteCalls(void);
OBRILK_API int32_t kernelTestOpenCalls(void);
OBRILK_API int32_t kernelTestWriteBackCalls(void);
/* Chunks of a large file read in order that a read found already read ahead of it. */
OBRILK_API int32_t kernelTestReadAheadChunks(void);

/* Blocks from kernelAlloc not yet freed, and kernel file handles not yet closed. */
OBRILK_API int32_t kernelTestLiveAllocations(void);
OBRILK_API int32_t kernelTestOpenHandles(void);

/* Called for every kernel operation with its name ("open", "close", "read", "write", "seek",
 * "alloc", "free", "initBitmap", "setPalette", "redirect") and one value: the handle for open
 * (-1 on failure), close, read, write and seek; the size for alloc; 0 otherwise. Null turns
 * it off. */
typedef void (*KernelTraceHook)(const char* operation, intptr_t value, uintptr_t data);
OBRILK_API void kernelTestSetTrace(KernelTraceHook hook, uintptr_t data);

#ifdef __cplusplus
}
#endif

#endif
