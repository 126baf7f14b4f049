// The TIFF library's entry points: the reader, the writer and the DOS EPS writer's preview.
#include "cli/codecs/entry_support.h"
#include "cli/image_writer.h"
#include "writers/tiff_preview.h"

extern "C" {

// The reader is opened inside a lambda, so openCodecRows gets the path and the reason string
// through one callable and fills error, within errorCapacity, on this side of the C boundary.
__attribute__((visibility("default"))) CodecImageRows*
codecOpenTiffRows(const char* path, char* error, int32_t errorCapacity) {
    return openCodecRows([&](std::string* reason) { return openTiffRows(path, reason); }, error,
                         errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecWriteTiff(const BitmapRecord* bitmap,
                                                              FILE* stream,
                                                              const CodecResolution* resolution,
                                                              char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        // The row buffer in writeTiff is a vector, whose allocation can throw. Catching bad_alloc
        // here keeps it from crossing the C interface; written is still false then, so codecResult
        // gets a failure with its reason.
        written = writeTiff(*bitmap, stream, resolution, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return codecResult(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t
codecMakeTiffPreview(FilterSaveParams* rows, int32_t longSide, int32_t packBits,
                     int32_t dotsPerInch, uint8_t** bytes, int32_t* length) {
    TiffPreviewSettings settings;
    settings.longSide = longSide;
    // Exactly 1 turns PackBits on; 0, 2 or -1 leave it off.
    settings.packBits = packBits == 1;
    settings.dotsPerInch = dotsPerInch;
    return makeTiffPreview(rows, settings, bytes, length);
}

} // extern "C"
