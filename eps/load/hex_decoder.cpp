// Hex image decoder: opens the file, runs the probe again so that the position stands at the
// first byte of the samples, sets up the bitmap and its palette, and delivers the rows decoded
// from hexadecimal text, one row buffer for all of them.
//
// Samples are read as PostScript's readhexstring reads them: "0" to "9", "A" to "F" and "a" to
// "f" are digits and every other byte is skipped. Only bytes that a read delivered are
// decoded; when the text ends before the last row is complete, the complete rows have been
// delivered and the load fails with RC_READ_FAILED.
#include <algorithm>
#include <climits>
#include <cstring>

#include "eps/filter/row_flags.h"
#include "eps/kernel/kernel.h"
#include "eps/load/hex_pairs.h"
#include "eps/load/load.h"
#include "eps/probe/probe.h"

namespace {

// Read buffer size for a block that gives none.
constexpr int32_t kOwnBufferSize = 64 * 1024;

// The read buffer: [0, valid) holds what the last read delivered, index is the next byte.
// valid == index after a refill means the text has ended.
struct SampleText {
    KernelHandle file;
    uint8_t* buffer;
    int32_t capacity;
    int32_t index;
    int32_t valid;
};

void refill(SampleText& text) {
    const int32_t got = kernelRead(text.file, text.buffer, text.capacity);
    text.valid = got > 0 ? got : 0;
    text.index = 0;
}

// Decodes count bytes into row; false when the text ends first. The buffer is refilled as
// soon as its last byte has been taken, so a row and even one byte's two digits may span two
// blocks.
bool decodeRow(SampleText& text, uint8_t* row, size_t count) {
    const uint8_t* const digits = kHexDigits.value;
    size_t done = 0;
    uint8_t high = 0;
    bool haveHigh = false;
    while (done < count) {
        if (text.index == text.valid)
            return false;
        if (!haveHigh) {
            // Fast path: digits in pairs and line ends between them, as every writer puts them.
            size_t consumed = 0;
            done +=
                decodeHexRun(text.buffer + text.index, static_cast<size_t>(text.valid - text.index),
                             row + done, count - done, &consumed);
            text.index += static_cast<int32_t>(consumed);
            if (text.index == text.valid) {
                refill(text);
                continue;
            }
            if (done == count)
                break;
        }
        // Slow path: one byte, a line end or a digit whose partner is elsewhere.
        const uint8_t digit = digits[text.buffer[text.index++]];
        if (text.index == text.valid)
            refill(text);
        if (digit == kNotHexDigit)
            continue;
        if (!haveHigh) {
            high = digit;
            haveHigh = true;
        } else {
            row[done++] = static_cast<uint8_t>(high << 4 | digit);
            haveHigh = false;
        }
    }
    return true;
}

// What a depth needs: palette entries (red = green = blue = grey) and bytes per row.
struct Layout {
    int32_t paletteEntries;
    int32_t greyStep; // grey of entry i is greyStep * i, or 255 * i for two entries
    int64_t rowBytes;
};

bool layoutFor(int32_t bitsPerPixel, int64_t width, Layout* layout) {
    switch (bitsPerPixel) {
    case 1:
        *layout = {2, 255, (width + 7) / 8};
        return true;
    case 4:
        *layout = {16, 16, (width + 1) / 2};
        return true;
    case 8:
        *layout = {256, 1, width};
        return true;
    case 24:
        *layout = {0, 0, 3 * width};
        return true;
    case 32:
        *layout = {0, 0, 4 * width};
        return true;
    default:
        return false;
    }
}

// The row buffer holds 4 bytes per pixel of the wider of the record and the bitmap.
int64_t rowBufferBytes(int64_t recordWidth, int64_t bitmapWidth) {
    return 4 * std::max(recordWidth, bitmapWidth) + 16;
}

void setUpBitmap(BitmapRecord* bitmap, const FileInfoRecord& info, const Layout& layout,
                 int32_t colorOrder) {
    if ((bitmap->flags & BITMAP_FLAG_HAS_STORAGE) == 0)
        (void)kernelInitBitmap(bitmap, bitmap->recordSize, info.width, info.height,
                               info.bitsPerPixel);
    PaletteEntry palette[256] = {};
    if (layout.paletteEntries > 0) {
        for (int32_t i = 0; i < layout.paletteEntries; ++i) {
            const auto grey = static_cast<uint8_t>(layout.greyStep * i);
            palette[i] = {grey, grey, grey, 0};
        }
        bitmap->paletteCount = layout.paletteEntries;
    }
    if (bitmap->paletteCount > 0)
        (void)kernelSetPalette(bitmap, palette, bitmap->paletteCount);
    bitmap->viewPerspective = VIEW_TOP_DOWN;
    bitmap->colorOrder = colorOrder == 0 || colorOrder == 1 ? colorOrder : 0;
}

// Decodes and delivers every row. RC_OK, RC_READ_FAILED when the text ends early, or the
// first callback result that is not RC_OK.
int32_t deliverRows(const FilterLoadParams& params, SampleText& text, uint8_t* row, size_t rowBytes,
                    size_t rowBufferBytes, int32_t height) {
    refill(text);
    for (int32_t rowIndex = 0; rowIndex < height; ++rowIndex) {
        if (!decodeRow(text, row, rowBytes))
            return RC_READ_FAILED; // no partial row is delivered
        // A row sink that copies the bitmap's (possibly wider) row sees zeros past the samples.
        // They are cleared once the text has held a whole row, so that a file that claims a
        // huge width but holds no samples does not make us touch all of the buffer.
        if (rowIndex == 0)
            std::memset(row + rowBytes, 0, rowBufferBytes - rowBytes);
        const int32_t result =
            params.rowCallback(params.fileInfo, params.bitmap, row, rowFlags(rowIndex, height),
                               rowIndex, 1, params.userData);
        if (result != RC_OK)
            return result;
    }
    return RC_OK;
}

} // namespace

int32_t decodeHexImage(FilterLoadParams* params, FileInfoRecord* fileInfo) {
    if (params == nullptr || params->bitmap == nullptr || params->rowCallback == nullptr ||
        params->fileName == nullptr || fileInfo == nullptr)
        return RC_BAD_PARAMETER;
    BitmapRecord* const bitmap = params->bitmap;
    const int32_t colorOrder = bitmap->colorOrder;
    const int32_t bufferSize = params->bufferSize > 0 ? params->bufferSize : kOwnBufferSize;

    const KernelHandle file = kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (file == KERNEL_NO_HANDLE)
        return RC_OPEN_FAILED;

    // The probe brings the position to the first sample. If it does not recognise a hex
    // image now, the position means nothing and no row is decoded.
    FilterInfoParams probe{file, fileInfo, nullptr};
    const int32_t probed = probeEps(&probe);
    if (probed != RC_OK || fileInfo->format != FMT_EPS_HEXIMAGE) {
        (void)kernelClose(file);
        return probed != RC_OK ? probed : RC_BAD_FORMAT;
    }

    // Sizes are checked in 64 bits before anything is allocated or set up.
    Layout layout{};
    if (!layoutFor(fileInfo->bitsPerPixel, fileInfo->width, &layout) || fileInfo->width < 0 ||
        fileInfo->height < 0 || layout.rowBytes > INT32_MAX ||
        rowBufferBytes(fileInfo->width, 0) > INT32_MAX) {
        (void)kernelClose(file);
        return RC_BAD_FORMAT;
    }
    setUpBitmap(bitmap, *fileInfo, layout, colorOrder);
    const int64_t rowBufferSize = rowBufferBytes(fileInfo->width, bitmap->width);
    if (rowBufferSize > INT32_MAX) {
        (void)kernelClose(file);
        return RC_BAD_FORMAT;
    }

    auto* readBuffer = static_cast<uint8_t*>(kernelAlloc(bufferSize));
    if (readBuffer == nullptr) {
        (void)kernelClose(file);
        return RC_NO_MEMORY;
    }
    auto* rowBuffer = static_cast<uint8_t*>(kernelAlloc(static_cast<int32_t>(rowBufferSize)));
    if (rowBuffer == nullptr) {
        kernelFree(readBuffer);
        (void)kernelClose(file);
        return RC_NO_MEMORY;
    }
    SampleText text{file, readBuffer, bufferSize, 0, 0};
    const int32_t result =
        deliverRows(*params, text, rowBuffer, static_cast<size_t>(layout.rowBytes),
                    static_cast<size_t>(rowBufferSize), fileInfo->height);
    kernelFree(readBuffer);
    kernelFree(rowBuffer);
    (void)kernelClose(file);
    return result;
}
