// Filling the kernel's records the same way in every sibling.
#include "filters/common/image_record.h"

#include <cstdio>

#include "host/failure_note.h"

int64_t paddedImageBytes(int64_t width, int64_t height, int32_t bitsPerPixel) {
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0)
        return -1;
    // INT64_MAX stands for any size past what 64 bits hold; sides past the 32-bit record fields
    // are such a size too.
    if (width > INT32_MAX || height > INT32_MAX)
        return INT64_MAX;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes.
    const int64_t stride = (width * bitsPerPixel + 31) / 32 * 4; // below 2^62
    // Tested by division because the product itself could overflow; height is at least 1 here.
    if (stride > INT64_MAX / height)
        return INT64_MAX;
    return stride * height;
}

int32_t checkImageSize(int64_t width, int64_t height, int32_t bitsPerPixel) {
    const int64_t bytes = paddedImageBytes(width, height, bitsPerPixel);
    if (bytes < 0)
        return RC_BAD_FORMAT;
    if (bytes <= kMaxSiblingImageBytes)
        return RC_OK;
    char text[KERNEL_NOTE_CHARS];
    char size[48] = "";
    if (bytes != INT64_MAX) // a size past 64 bits has none worth stating
        std::snprintf(size, sizeof size, " (%.1f MiB)", static_cast<double>(bytes) / (1 << 20));
    std::snprintf(text, sizeof text,
                  "the image is %lld x %lld pixels at %d bits per pixel%s, above the %lld MiB a "
                  "filter delivers",
                  static_cast<long long>(width), static_cast<long long>(height), bitsPerPixel, size,
                  static_cast<long long>(kMaxSiblingImageBytes >> 20));
    kernelNoteFailure(KERNEL_CAUSE_IMAGE_TOO_LARGE, text);
    return RC_NO_MEMORY;
}

void fillFileInfo(FileInfoRecord* info, int32_t format, int32_t width, int32_t height,
                  int32_t bitsPerPixel, const char* compression) {
    info->format = format;
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bitsPerPixel;
    // A size that passed checkImageSize is at most 2^30 and fits; an unchecked empty one would
    // turn its -1 into 4294967295.
    info->imageSize = static_cast<uint32_t>(paddedImageBytes(width, height, bitsPerPixel));
    int32_t i = 0;
    // Stops one short of the field's length to leave room for the terminator. Going through
    // unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (; compression[i] != '\0' && i < FILEINFO_COMPRESSION_CHARS - 1; ++i)
        info->compression[i] = static_cast<char16_t>(static_cast<unsigned char>(compression[i]));
    info->compression[i] = u'\0';
}

int32_t prepareBitmap(BitmapRecord* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    if ((bitmap->flags & BITMAP_FLAG_HAS_STORAGE) == 0) {
        // recordSize is read from the record itself, so the caller must have set it before this
        // call.
        const int32_t result =
            kernelInitBitmap(bitmap, bitmap->recordSize, width, height, bitsPerPixel);
        if (result != RC_OK)
            return result;
    } else if (bitmap->width != width || bitmap->height != height) {
        return RC_BAD_FORMAT;
    }
    // Set on both paths, so storage that the caller brought along gets the same row order as a
    // fresh bitmap.
    bitmap->viewPerspective = VIEW_TOP_DOWN;
    bitmap->colorOrder = 0;
    return RC_OK;
}

void greyPalette(PaletteEntry* entries, int32_t count, bool inverted) {
    for (int32_t i = 0; i < count; ++i) {
        // Multiplying before dividing spreads the levels over the full range: a count of 4 gives
        // 0, 85, 170, 255. A single entry would divide by zero, so it takes level 0, which
        // inverted is white.
        const int32_t level = count > 1 ? i * 255 / (count - 1) : 0;
        const auto value = static_cast<uint8_t>(inverted ? 255 - level : level);
        entries[i] = PaletteEntry{value, value, value, 0};
    }
}
