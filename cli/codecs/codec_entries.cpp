// The library's entry points over the tool's PNG and TIFF readers, its PNG writer (whole or
// row by row) and the DOS EPS writer's TIFF preview.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "cli/codecs/codecs.h"
#include "cli/codecs/write_png.h"
#include "cli/image_reader.h"
#include "cli/image_writer.h"
#include "writers/tiff_preview.h"

namespace {

// Turns a C++ outcome into the 1 or 0 of the C interface. snprintf cuts a long reason to fit and
// always terminates it: with a capacity of 512, at most 511 characters are kept. A null error or a
// capacity of 0 is allowed and drops the reason.
int32_t finish(bool done, const std::string& reason, char* error, int32_t errorCapacity) {
    if (done)
        return 1;
    if (error != nullptr && errorCapacity > 0)
        std::snprintf(error, static_cast<size_t>(errorCapacity), "%s", reason.c_str());
    return 0;
}

// The level arrives as a plain integer, so it is checked before being cast to PngLevel. A level of
// 7, say, gives "unknown PNG level 7".
bool knownLevel(int32_t level, std::string* reason) {
    if (level == static_cast<int32_t>(PngLevel::Fast) ||
        level == static_cast<int32_t>(PngLevel::Small))
        return true;
    *reason = "unknown PNG level " + std::to_string(level);
    return false;
}

} // namespace

// The row-by-row writer and the row readers behind the C interface's opaque handles.
struct CodecPngWriter {
    PngBitmapWriter writer;
};
struct CodecImageRows {
    std::unique_ptr<ImageRows> rows;
};

namespace {

// Wraps an opened reader in a handle that the caller releases with codecRowsClose. A null from
// open keeps the reason it set. If allocating the handle fails, the unique_ptr still releases the
// reader, and the exception becomes a reason instead of leaving through the C interface.
template <typename Open>
CodecImageRows* openRows(const Open& open, char* error, int32_t errorCapacity) {
    std::string reason;
    CodecImageRows* handle = nullptr;
    try {
        std::unique_ptr<ImageRows> rows = open(&reason);
        if (rows != nullptr)
            handle = new CodecImageRows{std::move(rows)};
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    finish(handle != nullptr, reason, error, errorCapacity);
    return handle;
}

} // namespace

extern "C" {

// The explicit visibility exports the entry even when the library is built with hidden symbols,
// and extern "C" keeps its name plain; the tool's dlsym lookup needs both.
__attribute__((visibility("default"))) CodecImageRows* codecOpenPngRows(FILE* stream, char* error,
                                                                        int32_t errorCapacity) {
    return openRows([&](std::string* reason) { return openPngRows(stream, reason); }, error,
                    errorCapacity);
}

__attribute__((visibility("default"))) CodecImageRows*
codecOpenTiffRows(const char* path, char* error, int32_t errorCapacity) {
    return openRows([&](std::string* reason) { return openTiffRows(path, reason); }, error,
                    errorCapacity);
}

// Has no way to report failure, so rows must be an open handle and all three targets must be
// valid. It may be called again after each row to get the facts so far.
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
        // On an exception read keeps its false, so the caller gets 0 and the reason set in the
        // handler. The handle stays open in that case and still has to be closed.
        read = rows->rows->next(row, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return finish(read, reason, error, errorCapacity);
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
    return finish(restarted, reason, error, errorCapacity);
}

// Deleting the handle also destroys the reader it owns, so the handle must not be used afterwards.
// Null is harmless.
__attribute__((visibility("default"))) void codecRowsClose(CodecImageRows* rows) {
    delete rows;
}

__attribute__((visibility("default"))) int32_t codecWritePng(const BitmapRecord* bitmap,
                                                             FILE* stream, int32_t level,
                                                             char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        // The && keeps writePng from running with an unknown level: nothing is written to the
        // stream then, and the reason from knownLevel is the one reported.
        written = knownLevel(level, &reason) &&
                  writePng(*bitmap, stream, static_cast<PngLevel>(level), &reason);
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
    // Only the three fields below are set from the arguments. packBits must be exactly 1 to turn
    // the compression on. The result is a result code such as RC_OK, not the 1 or 0 of the other
    // entries, so it does not pass through finish.
    TiffPreviewSettings settings;
    settings.longSide = longSide;
    settings.packBits = packBits == 1;
    settings.dotsPerInch = dotsPerInch;
    return makeTiffPreview(rows, settings, bytes, length);
}

__attribute__((visibility("default"))) CodecPngWriter* codecPngBegin(const BitmapRecord* format,
                                                                     FILE* stream, int32_t level,
                                                                     char* error,
                                                                     int32_t errorCapacity) {
    std::string reason;
    CodecPngWriter* png = nullptr;
    try {
        if (knownLevel(level, &reason)) {
            png = new CodecPngWriter;
            // A writer whose begin failed is deleted at once and null returned. The caller
            // therefore has a handle to end only when begin succeeded.
            if (!png->writer.begin(*format, stream, static_cast<PngLevel>(level), &reason)) {
                delete png;
                png = nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        // png is null if the allocation itself threw, which delete accepts, and set if begin threw
        // later; both cases end with no handle and nothing leaked.
        delete png;
        png = nullptr;
        reason = "out of memory";
    }
    finish(png != nullptr, reason, error, errorCapacity);
    return png;
}

__attribute__((visibility("default"))) int32_t codecPngRow(CodecPngWriter* png, const uint8_t* row,
                                                           char* error, int32_t errorCapacity) {
    std::string reason;
    bool written = false;
    try {
        // A failed row does not release the writer; the caller must still pass it to codecPngEnd.
        written = png->writer.row(row, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return finish(written, reason, error, errorCapacity);
}

__attribute__((visibility("default"))) int32_t codecPngEnd(CodecPngWriter* png, int32_t complete,
                                                           char* error, int32_t errorCapacity) {
    std::string reason;
    // Giving up on the file (complete 0) counts as success from the start. Otherwise this is false
    // until the writer's finish succeeds, so running out of memory there is reported as 0.
    bool written = complete == 0;
    try {
        if (complete != 0)
            written = png->writer.finish(&reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    // Placed after the try block so that the writer is released whether finish succeeded, failed
    // or ran out of memory. The handle is invalid from here on, whatever the result.
    delete png;
    return finish(written, reason, error, errorCapacity);
}

} // extern "C"
