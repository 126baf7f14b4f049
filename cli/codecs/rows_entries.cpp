// The entry points over a row reader, the same in each codecs library for the readers it
// opens.
#include "cli/codecs/entry_support.h"

extern "C" {

// C calls that drive an opened row reader through its handle: ask for the format, take rows one at
// a time, restart for another pass, then close. Each forwards to the reader inside the handle,
// which keeps the position between calls. The facts are those known at the time of the call; the
// PNG reader, for one, may set transparency only while rows are being read.
__attribute__((visibility("default"))) void codecRowsFormat(const CodecImageRows* rows,
                                                            BitmapRecord* format, ImageFacts* facts,
                                                            int32_t* greyByType) {
    *format = rows->rows->format();
    *facts = rows->rows->facts();
    *greyByType = rows->rows->greyByType() ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t codecRowsNext(CodecImageRows* rows, uint8_t* row,
                                                             char* error, int32_t errorCapacity) {
    std::string reason;
    bool read = false;
    try {
        read = rows->rows->next(row, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return codecResult(read, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecRowsRestart(CodecImageRows* rows, char* error,
                                                                int32_t errorCapacity) {
    std::string reason;
    bool restarted = false;
    try {
        restarted = rows->rows->restart(&reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return codecResult(restarted, reason, error, errorCapacity);
}

// Deleting a null pointer does nothing, so null is accepted here; any other handle must not be
// used afterwards.
__attribute__((visibility("default"))) void codecRowsClose(CodecImageRows* rows) {
    delete rows;
}

} // extern "C"
