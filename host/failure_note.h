/* Why a filter's last probe or load failed, in more words than its result code: the filter notes
 * the cause and a line of facts, the host reads them after the call and words its message (with
 * its own advice). It passes through the kernel, not through the EPS module, which hands a
 * sibling's result on unchanged and knows nothing of notes. One note per process, as the filters
 * serve one thread; the filter chain clears it before every probe and load. */
#ifndef HOST_FAILURE_NOTE_H
#define HOST_FAILURE_NOTE_H

#include "eps/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KERNEL_CAUSE_NONE = 0,
    KERNEL_CAUSE_POSTSCRIPT_ERROR = 1, /* "/undefined in foo", as the interpreter reports it */
    KERNEL_CAUSE_PAGE_TOO_LARGE = 2,   /* the page's size at the asked resolution, the limit */
    KERNEL_CAUSE_TIME_BOUND = 3,       /* "stopped after 30 s" */
    KERNEL_CAUSE_MEMORY_BOUND = 4,     /* the interpreter's memory bound, in MiB */
    KERNEL_CAUSE_CHILD_ENDED = 5,      /* the rendering process was killed or crashed */
    KERNEL_CAUSE_BOUNDING_BOX = 6,     /* an unusable %%BoundingBox */
    KERNEL_CAUSE_NO_PAGE = 7,          /* the program ended without drawing a page */
    KERNEL_CAUSE_INTERPRETER = 8,      /* the interpreter did not start, or not safely */
    KERNEL_CAUSE_IMAGE_TOO_LARGE = 9,  /* the image's size and the limit it is above */
    KERNEL_CAUSE_FILE_SIZE_LIMIT = 10  /* the file size limit (ulimit -f) below what is needed */
};

#define KERNEL_NOTE_CHARS 256

/* Keeps cause and text (cut to KERNEL_NOTE_CHARS - 1 bytes), replacing an earlier note. */
OBRILK_API void kernelNoteFailure(int32_t cause, const char* text);
/* The cause of the note (KERNEL_CAUSE_NONE when there is none) and, when text is not null, its
 * text in capacity bytes, terminated. */
OBRILK_API int32_t kernelFailureNote(char* text, int32_t capacity);
OBRILK_API void kernelClearFailureNote(void);

#ifdef __cplusplus
}
#endif

#endif
