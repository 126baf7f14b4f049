// The kernel's note of why a filter's last call failed.
#include "host/failure_note.h"

#include <cstdio>

namespace {

struct FailureNote {
    int32_t cause = KERNEL_CAUSE_NONE;
    char text[KERNEL_NOTE_CHARS] = {};
};

FailureNote gNote;

} // namespace

extern "C" {

void kernelNoteFailure(int32_t cause, const char* text) {
    gNote.cause = cause;
    std::snprintf(gNote.text, sizeof gNote.text, "%s", text != nullptr ? text : "");
}

int32_t kernelFailureNote(char* text, int32_t capacity) {
    if (text != nullptr && capacity > 0)
        std::snprintf(text, static_cast<size_t>(capacity), "%s", gNote.text);
    return gNote.cause;
}

void kernelClearFailureNote(void) {
    gNote = FailureNote{};
}

} // extern "C"
