#include "filters/wmf/metafile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/common/sibling_results.h"
#include "filters/wmf/device.h"
#include "filters/wmf/kernel_allocator.h"
#include "filters/wmf/time_bound.h"
#include "host/failure_note.h"

namespace wmf_filter {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int32_t kPlaceableBytes = 22;
constexpr int32_t kHeaderBytes = 18;
// Extents a float rounding above a whole number of units still count as that number.
constexpr double kSizeSlack = 1.0 / 1024;
uint32_t read16(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}
uint32_t read32(const uint8_t* p) {
    return read16(p) | (read16(p + 2) << 16);
}

// The viewport that libwmf's player assumes when a scaled window has none.
constexpr double kInventedViewport = 1024;

enum : uint32_t {
    kEofRecord = 0x0000,
    kSetMapMode = 0x0103,
    kSetWindowExt = 0x020C,
    kSetViewportExt = 0x020E,
    kScaleViewportExt = 0x0412,
};
constexpr uint32_t kIsotropic = 7;
constexpr uint32_t kAnisotropic = 8;

// What the records say about mapping the window, from their headers and a few parameters.
struct Mapping {
    bool scaledWindow = false; // the isotropic or anisotropic mode is set somewhere
    bool viewportGiven = false;
    int32_t windowWidth = 0; // the last window extent set
    int32_t windowHeight = 0;
};

// Walks the records from the first one to the closing one, or to the first that does not fit
// the stream (the scan reports those), and rewinds the stream.
Mapping surveyRecords(KernelStream* stream, int32_t firstRecord) {
    Mapping mapping;
    int64_t position = firstRecord;
    while (position + 6 <= stream->length &&
           kernelStreamSeek(stream, static_cast<long>(position)) == 0) {
        uint8_t record[10];
        const int32_t got = readKernelStream(stream, record, sizeof record);
        if (got < 6)
            break;
        const uint32_t words = read32(record);
        const uint32_t function = read16(record + 4);
        if (words < 3 || function == kEofRecord)
            break;
        if (function == kSetMapMode && got >= 8) {
            const uint32_t mode = read16(record + 6);
            mapping.scaledWindow |= mode == kIsotropic || mode == kAnisotropic;
        } else if (function == kSetWindowExt && got >= 10) {
            mapping.windowHeight = static_cast<int16_t>(read16(record + 6));
            mapping.windowWidth = static_cast<int16_t>(read16(record + 8));
        } else if (function == kSetViewportExt || function == kScaleViewportExt) {
            mapping.viewportGiven = true;
        }
        position += int64_t{words} * 2;
    }
    (void)kernelStreamSeek(stream, 0);
    return mapping;
}

// Pixels per device unit: 1, but for a scaled window that libwmf gave its invented viewport.
void chooseScale(Metafile* metafile, const Mapping& mapping) {
    metafile->scaleX = 1.0;
    metafile->scaleY = 1.0;
    if (!mapping.scaledWindow || mapping.viewportGiven)
        return;
    double across = 0;
    double down = 0;
    const wmfFile file = metafile->api->File;
    if (file->placeable != 0 && file->pmh->Inch != 0) {
        const double pointsPerUnit = 72.0 / file->pmh->Inch;
        across = std::abs(int32_t{file->pmh->Right} - file->pmh->Left) * pointsPerUnit;
        down = std::abs(int32_t{file->pmh->Bottom} - file->pmh->Top) * pointsPerUnit;
    } else {
        across = std::abs(mapping.windowWidth);
        down = std::abs(mapping.windowHeight);
    }
    if (across > 0 && down > 0) {
        metafile->scaleX = across / kInventedViewport;
        metafile->scaleY = down / kInventedViewport;
    }
}

// Text draws nothing, so fonts need no faces; the width only places text in the extent.
void mapFont(wmfAPI*, wmfFont* font) {
    font->user_data = nullptr;
}
float stringWidth(wmfAPI*, wmfFont*, char* text) {
    return 0.5f * static_cast<float>(std::strlen(text));
}
wmfFontData fontData = {mapFont, stringWidth, nullptr};

int32_t resultOf(wmf_error_t error) {
    switch (error) {
    case wmf_E_None:
        return RC_OK;
    case wmf_E_InsMem:
        return RC_NO_MEMORY;
    default:
        return RC_BAD_FORMAT;
    }
}

// A metafile header (after the placeable header, if any): file type 1 or 2 and a header of
// 9 words. Its largest record must fit the file, or the player would allocate for it.
int32_t checkHeader(KernelStream* stream, int32_t* firstRecord) {
    uint8_t head[kPlaceableBytes + kHeaderBytes];
    const int32_t got = readKernelStream(stream, head, sizeof head);
    int32_t at = 0;
    if (got >= 4 && read32(head) == kPlaceableKey) {
        at = kPlaceableBytes;
        if (got >= at && read16(head + 14) == 0) // units per inch
            return RC_BAD_FORMAT;
    }
    if (got < at + kHeaderBytes)
        return RC_FAILURE;
    const uint32_t type = read16(head + at);
    if ((type != 1 && type != 2) || read16(head + at + 2) != 9)
        return RC_FAILURE;
    const uint64_t largestRecordBytes = uint64_t{read32(head + at + 12)} * 2;
    if (largestRecordBytes > static_cast<uint64_t>(stream->length))
        return RC_BAD_FORMAT;
    *firstRecord = at + kHeaderBytes;
    return kernelStreamSeek(stream, 0) == 0 ? RC_OK : RC_READ_FAILED;
}

int32_t pictureSize(Metafile* metafile) {
    const wmfD_Rect& e = metafile->extent;
    const double width = std::ceil((double{e.BR.x} - e.TL.x) * metafile->scaleX - kSizeSlack);
    const double height = std::ceil((double{e.BR.y} - e.TL.y) * metafile->scaleY - kSizeSlack);
    if (!std::isfinite(e.TL.x) || !std::isfinite(e.TL.y) || !(width >= 1) || !(height >= 1))
        return RC_BAD_FORMAT;
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
        char text[KERNEL_NOTE_CHARS];
        std::snprintf(text, sizeof text,
                      "the picture is %.0f x %.0f pixels, above the %d a side and %lld in all "
                      "that the WMF filter draws",
                      width, height, kMaxPictureSide, static_cast<long long>(kMaxPicturePixels));
        kernelNoteFailure(KERNEL_CAUSE_IMAGE_TOO_LARGE, text);
        return RC_BAD_FORMAT;
    }
    metafile->width = static_cast<int32_t>(width);
    metafile->height = static_cast<int32_t>(height);
    return RC_OK;
}

} // namespace

int32_t openMetafile(Metafile* metafile, KernelHandle handle) {
    metafile->api = nullptr;
    metafile->width = 0;
    metafile->height = 0;
    int32_t firstRecord = 0;
    int32_t result = openKernelStream(&metafile->stream, handle);
    if (result == RC_OK)
        result = checkHeader(&metafile->stream, &firstRecord);
    if (result != RC_OK)
        return result;
    const Mapping mapping = surveyRecords(&metafile->stream, firstRecord);

    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.malloc = kernelBlockAlloc;
    options.realloc = kernelBlockRealloc;
    options.free = kernelBlockFree;
    options.function = installDevice;
    // The player only (libwmflite): no font files, no messages.
    const unsigned long flags =
        WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    result = resultOf(wmf_lite_create(&metafile->api, flags, &options));
    if (result != RC_OK) {
        metafile->api = nullptr; // the library has released what it took
        return result;
    }
    metafile->api->font_data = &fontData;
    result = resultOf(wmf_bbuf_input(metafile->api, kernelStreamRead, kernelStreamSeek,
                                     kernelStreamTell, &metafile->stream));
    if (result == RC_OK)
        result = resultOf(wmf_scan(metafile->api, 0, &metafile->extent));
    if (result == RC_OK) {
        chooseScale(metafile, mapping);
        result = pictureSize(metafile);
    }
    if (result != RC_OK)
        closeMetafile(metafile);
    return result;
}

int32_t playMetafile(Metafile* metafile, Canvas* canvas) {
    metafile->api->device_data = canvas;
    checkDeadlineAfterEachRecord(metafile->api, canvas);
    wmfD_Rect played;
    int32_t result = resultOf(wmf_play(metafile->api, 0, &played));
    if (canvas->timedOut) {
        char note[KERNEL_NOTE_CHARS];
        std::snprintf(note, sizeof note, "stopped after %d s", canvas->timeoutSeconds);
        kernelNoteFailure(KERNEL_CAUSE_TIME_BOUND, note);
        result = RC_TIMED_OUT;
    }
    metafile->api->device_data = nullptr;
    return result;
}

void closeMetafile(Metafile* metafile) {
    if (metafile->api == nullptr)
        return;
    // The device has nothing of its own to close; the library frees its blocks.
    (void)wmf_lite_destroy(metafile->api);
    metafile->api = nullptr;
}

} // namespace wmf_filter
