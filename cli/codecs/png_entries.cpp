// The PNG library's entry points: the reader, and the writer whole or row by row.
#include "cli/codecs/entry_support.h"
#include "cli/codecs/write_png.h"

namespace {

// The level crosses the C interface as a plain integer, so it is checked here before callers cast
// it to PngLevel; 2, for instance, is refused with "unknown PNG level 2".
bool knownLevel(int32_t level, std::string* reason) {
    if (level == static_cast<int32_t>(PngLevel::Fast) ||
        level == static_cast<int32_t>(PngLevel::Small))
        return true;
    *reason = "unknown PNG level " + std::to_string(level);
    return false;
}

} // namespace

// The row-by-row writer behind the C interface's opaque handle.
struct CodecPngWriter {
    PngBitmapWriter writer;
};

extern "C" {

__attribute__((visibility("default"))) CodecImageRows* codecOpenPngRows(FILE* stream, char* error,
                                                                        int32_t errorCapacity) {
    return openCodecRows([&](std::string* reason) { return openPngRows(stream, reason); }, error,
                         errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecWritePng(const BitmapRecord* bitmap,
                                                             FILE* stream, int32_t level,
                                                             char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        // The && stops at an unknown level, so writePng never runs and the stream is left as it
        // was.
        written = knownLevel(level, &reason) &&
                  writePng(*bitmap, stream, static_cast<PngLevel>(level), &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return codecResult(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) CodecPngWriter*
codecPngBegin(const BitmapRecord* format, FILE* stream, int32_t level,
              const CodecResolution* resolution, char* error, int32_t errorCapacity) {
    std::string reason;
    // Declared outside the try so that the handler below can still free it.
    CodecPngWriter* png = nullptr;
    try {
        if (knownLevel(level, &reason)) {
            png = new CodecPngWriter;
            if (!png->writer.begin(*format, stream, static_cast<PngLevel>(level), resolution,
                                   &reason)) {
                // A writer that could not begin is freed here, so a null result leaves the caller
                // nothing to end.
                delete png;
                png = nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        // Still null if the new itself threw, which makes the delete harmless; otherwise this
        // frees a writer whose begin ran out of memory.
        delete png;
        png = nullptr;
        reason = "out of memory";
    }
    // The returned code is dropped because the null pointer already tells of failure.
    codecResult(png != nullptr, reason, error, errorCapacity);
    return png;
}

__attribute__((visibility("default"))) int32_t codecPngRow(CodecPngWriter* png, const uint8_t* row,
                                                           char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        // A failed row does not free the writer; the caller still has to pass it to codecPngEnd.
        written = png->writer.row(row, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return codecResult(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecPngEnd(CodecPngWriter* png, int32_t complete,
                                                           char* error, int32_t errorCapacity) {
    std::string reason;
    // Giving up (complete 0) counts as success and skips finish; otherwise this starts false and
    // stays so if finish throws.
    bool written = complete == 0;
    try {
        if (complete != 0)
            written = png->writer.finish(&reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    // Freed whether or not finish succeeded, so the handle must not be used again, even after a
    // failure.
    delete png;
    return codecResult(written, reason, error, errorCapacity);
}

} // extern "C"
