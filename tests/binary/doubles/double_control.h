/* The control block shared by the sibling doubles and the tests: what each double does when
 * it is called, and what it saw. It lives in a library of its own, so it outlasts the doubles
 * being loaded and unloaded. Indexed like the siblings: 0 PostScript, 1 TIFF, 2 WMF. */
#ifndef TESTS_BINARY_DOUBLES_DOUBLE_CONTROL_H
#define TESTS_BINARY_DOUBLES_DOUBLE_CONTROL_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOUBLE_API __attribute__((visibility("default")))

#define DOUBLE_MAX_SEEKS 4
#define DOUBLE_MAX_BYTES 65536
#define DOUBLE_NAME_CHARS 1024
#define DOUBLE_PATH_BYTES 4096
#define DOUBLE_READ_TO_END (-1)

typedef struct DoubleSeek {
    int32_t offset;
    int32_t origin;
} DoubleSeek;

/* What a double does. fltInfo works on the block's fileHandle; fltLoad opens the block's
 * fileName through kernelOpen, works on that handle, then closes it. Either first makes the
 * seeks, then reads readCount bytes (DOUBLE_READ_TO_END: until a read gives nothing). */
typedef struct DoubleScript {
    int32_t infoResult;
    int32_t loadResult;
    int32_t seekCount;
    DoubleSeek seeks[DOUBLE_MAX_SEEKS];
    int32_t readCount;
    int32_t stampFormat;    /* fltInfo: written into fileInfo->format when not 0 */
    int32_t readAfterClose; /* fltLoad: bytes read from the handle after closing it */
    int32_t deliverRow;     /* fltLoad: hands one 4-byte row to the block's rowCallback */
    /* Instead of the above: a working filter of its own format. It accepts a file that starts
     * with its format's magic ("%!PS", "II*\0", D7 CD C6 9A), describes it as a 4 x 2 picture of
     * 8-bit grey and loads it as such. Set for all three when the environment variable
     * BINARY_DOUBLE_PICTURE is set, so that the doubles also work in a child process. */
    int32_t picture;
} DoubleScript;

/* What a double saw during its last call. */
typedef struct DoubleRecord {
    int32_t infoCalls;
    int32_t loadCalls;
    FilterInfoParams* infoParams;
    LoadOptions* loadOptions;
    uint32_t loadOptionsFlags;
    FilterLoadParams* loadParamsAddress;
    FilterLoadParams loadParams;   /* a copy of the block fltLoad got */
    FileInfoRecord fileInfoAtLoad; /* what the block's fileInfo held */
    char16_t nameOpened[DOUBLE_NAME_CHARS];
    KernelHandle handle; /* fltInfo: the block's; fltLoad: what kernelOpen gave */
    int32_t fileMode;    /* fltLoad: permission bits of the named file, -1 if none */
    char cwdDuringCall[DOUBLE_PATH_BYTES];
    int32_t seekResults[DOUBLE_MAX_SEEKS];
    int32_t bytesRead;
    uint8_t bytes[DOUBLE_MAX_BYTES];
    int32_t closeResult;
    int32_t readAfterCloseResult;
    int32_t openHandlesAfterClose;
    int32_t rowResult;
    /* The kernel's open, seek and close operations and their data in force during the call. */
    KernelOpenOp openInForce;
    KernelSeekOp seekInForce;
    KernelCloseOp closeInForce;
    uintptr_t openDataInForce;
    uintptr_t seekDataInForce;
    uintptr_t closeDataInForce;
} DoubleRecord;

/* Load and unload of a double's library, counted over the whole process. */
typedef struct DoubleLifecycle {
    int32_t loads;
    int32_t unloads;
    char cwdAtLoad[DOUBLE_PATH_BYTES];
} DoubleLifecycle;

typedef struct DoubleControl {
    DoubleScript script;
    DoubleRecord record;
    DoubleLifecycle lifecycle;
} DoubleControl;

#define DOUBLE_PICTURE_WIDTH 4
#define DOUBLE_PICTURE_HEIGHT 2
/* Sample x of row y of the picture. */
#define DOUBLE_PICTURE_SAMPLE(x, y) ((uint8_t)(0x10 * (x) + 0x40 * (y) + 0x0F))

/* Index 0, 1 or 2. */
DOUBLE_API DoubleControl* doubleControl(int32_t index);
/* Scripts back to "return 1, do nothing" and records cleared; lifecycles are kept. */
DOUBLE_API void doubleControlReset(void);

#ifdef __cplusplus
}
#endif

#endif
