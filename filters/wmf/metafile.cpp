#include "filters/wmf/metafile.h"

#include <cmath>
#include <cstring>

#include "filters/wmf/device.h"
#include "filters/wmf/kernel_allocator.h"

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
int32_t checkHeader(KernelStream* stream) {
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
    return kernelStreamSeek(stream, 0) == 0 ? RC_OK : RC_READ_FAILED;
}

int32_t pictureSize(Metafile* metafile) {
    const wmfD_Rect& e = metafile->extent;
    const double width = std::ceil(double{e.BR.x} - e.TL.x - kSizeSlack);
    const double height = std::ceil(double{e.BR.y} - e.TL.y - kSizeSlack);
    if (!std::isfinite(e.TL.x) || !std::isfinite(e.TL.y) || !(width >= 1) || !(height >= 1) ||
        width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return RC_BAD_FORMAT;
    metafile->width = static_cast<int32_t>(width);
    metafile->height = static_cast<int32_t>(height);
    return RC_OK;
}

} // namespace

int32_t openMetafile(Metafile* metafile, KernelHandle handle) {
    metafile->api = nullptr;
    metafile->width = 0;
    metafile->height = 0;
    int32_t result = openKernelStream(&metafile->stream, handle);
    if (result == RC_OK)
        result = checkHeader(&metafile->stream);
    if (result != RC_OK)
        return result;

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
    if (result == RC_OK)
        result = pictureSize(metafile);
    if (result != RC_OK)
        closeMetafile(metafile);
    return result;
}

int32_t playMetafile(Metafile* metafile, Canvas* canvas) {
    metafile->api->device_data = canvas;
    wmfD_Rect played;
    const int32_t result = resultOf(wmf_play(metafile->api, 0, &played));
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
