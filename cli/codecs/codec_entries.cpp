// The library's entry points over the tool's PNG and TIFF readers, its PNG writer and the
// DOS EPS writer's TIFF preview.
#include <cstdio>
#include <new>
#include <string>

#include "cli/codecs/codecs.h"
#include "cli/image_reader.h"
#include "cli/image_writer.h"
#include "writers/tiff_preview.h"

namespace {

int32_t finish(bool done, const std::string& reason, char* error, int32_t errorCapacity) {
    if (done)
        return 1;
    if (error != nullptr && errorCapacity > 0)
        std::snprintf(error, static_cast<size_t>(errorCapacity), "%s", reason.c_str());
    return 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t codecReadPng(FILE* stream, BitmapRecord* bitmap,
                                                            ImageFacts* facts, char* error,
                                                            int32_t errorCapacity) {
    std::string reason;
    return finish(readPng(stream, bitmap, facts, &reason), reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecReadTiff(const char* path, BitmapRecord* bitmap,
                                                             ImageFacts* facts, char* error,
                                                             int32_t errorCapacity) {
    std::string reason;
    return finish(readTiff(path, bitmap, facts, &reason), reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecWritePng(const BitmapRecord* bitmap,
                                                             FILE* stream, int32_t level,
                                                             char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        if (level != static_cast<int32_t>(PngLevel::Fast) &&
            level != static_cast<int32_t>(PngLevel::Small))
            reason = "unknown PNG level " + std::to_string(level);
        else
            written = writePng(*bitmap, stream, static_cast<PngLevel>(level), &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return finish(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t
codecWriteTiff(const BitmapRecord* bitmap, FILE* stream, char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        written = writeTiff(*bitmap, stream, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return finish(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t
codecMakeTiffPreview(FilterSaveParams* rows, int32_t longSide, int32_t packBits,
                     int32_t dotsPerInch, uint8_t** bytes, int32_t* length) {
    TiffPreviewSettings settings;
    settings.longSide = longSide;
    settings.packBits = packBits == 1;
    settings.dotsPerInch = dotsPerInch;
    return makeTiffPreview(rows, settings, bytes, length);
}

} // extern "C"
