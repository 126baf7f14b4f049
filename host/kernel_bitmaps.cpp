// Kernel bitmaps and palettes, the row sink for fltLoad and the grey conversion for fltSave.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/failure_note.h"
#include "host/kernel_state.h"
#include "host/obrilk.h"
#include "host/pixel_colours.h"
#include "host/pixel_storage.h"

namespace {

// Gives bitmaps their dimensions, storage and palette, stores rows in them, and turns them into
// 8-bit grey rows for saving. On loading, kernelInitBitmap sets the geometry and usually the
// storage, then kernelStoreRow copies in one row per call; a bitmap left without storage can get
// it later from kernelAllocateRows. On saving, kernelInitGreySave fills a block with three
// callbacks: the first allocates a work record and a row buffer, the second fills that buffer from
// one source row, the third frees both. Both directions share the BitmapRecord, whose samples are
// interpreted through kernelSampleLayoutOf.
bool supportedDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// Storage above this is refused: a hostile header must not make the kernel take all memory.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;

// RC_NO_MEMORY, with a note of the size and the limit for the host's message.
int32_t refuseLargeBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, double bytes) {
    char text[KERNEL_NOTE_CHARS];
    std::snprintf(text, sizeof text,
                  "the image is %d x %d pixels at %d bits per pixel (%.1f MiB), above the "
                  "%lld MiB a bitmap may take",
                  width, height, bitsPerPixel, bytes / (1 << 20),
                  static_cast<long long>(kMaxBitmapBytes >> 20));
    kernelNoteFailure(KERNEL_CAUSE_IMAGE_TOO_LARGE, text);
    return RC_NO_MEMORY;
}

using obrilk::cmykComponent;
using obrilk::luminance;
using obrilk::overWhite;

uint8_t paletteGrey(const BitmapRecord& bitmap, int32_t layout, uint32_t index) {
    if (layout == BITMAP_LAYOUT_GREY) {
        // Grey levels: 1-bit is black and white, 4-bit and 8-bit are ramps.
        const uint32_t top = (1u << bitmap.bitsPerPixel) - 1;
        // Scales the index so that the highest one becomes 255: at 4 bits top is 15 and index 5
        // gives 5 * 255 / 15 = 85; at 1 bit the results are 0 and 255.
        return static_cast<uint8_t>(index * 255 / top);
    }
    // Indices past the palette are black.
    if (bitmap.paletteCount <= 0 || index >= static_cast<uint32_t>(bitmap.paletteCount))
        return 0;
    const PaletteEntry& entry = bitmap.palette[index];
    return luminance(entry.red, entry.green, entry.blue);
}

} // namespace

extern "C" {

void kernelResetBitmap(BitmapRecord* bitmap) {
    if (bitmap == nullptr)
        return;
    // The pixels pointer is cleared here without being released, so a bitmap that owns storage has
    // to go through kernelFreeBitmap instead.
    std::memset(bitmap, 0, sizeof *bitmap);
    bitmap->recordSize = sizeof *bitmap;
}

void kernelFreeBitmap(BitmapRecord* bitmap) {
    if (bitmap == nullptr)
        return;
    // Release comes before the reset, because the reset wipes the only pointer to the storage held
    // in the record.
    obrilk::releasePixels(bitmap->pixels);
    kernelResetBitmap(bitmap);
}

int32_t kernelRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    // Rounds up to whole bytes without row padding: 10 pixels at 1 bit need (10 + 7) / 8 = 2
    // bytes. The product is taken in 64 bits, since width times depth can exceed 32.
    return static_cast<int32_t>((int64_t{width} * bitsPerPixel + 7) / 8);
}

// A layout set explicitly counts only when the depth suits it: RGB on a 32-bit bitmap yields
// BITMAP_LAYOUT_UNSPECIFIED. With none set, depth and palette decide, so an 8-bit bitmap is grey
// until it has palette entries.
int32_t kernelSampleLayoutOf(const BitmapRecord* bitmap) {
    if (bitmap == nullptr)
        return BITMAP_LAYOUT_UNSPECIFIED;
    const int32_t bits = bitmap->bitsPerPixel;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    switch (bitmap->sampleLayout) {
    case BITMAP_LAYOUT_UNSPECIFIED:
        if (indexed)
            return bitmap->paletteCount > 0 ? BITMAP_LAYOUT_PALETTE : BITMAP_LAYOUT_GREY;
        if (bits == 24)
            return BITMAP_LAYOUT_RGB;
        return bits == 32 ? BITMAP_LAYOUT_CMYK : BITMAP_LAYOUT_UNSPECIFIED;
    case BITMAP_LAYOUT_GREY:
    case BITMAP_LAYOUT_PALETTE:
        return indexed ? bitmap->sampleLayout : BITMAP_LAYOUT_UNSPECIFIED;
    case BITMAP_LAYOUT_RGB:
        return bits == 24 ? BITMAP_LAYOUT_RGB : BITMAP_LAYOUT_UNSPECIFIED;
    case BITMAP_LAYOUT_CMYK:
    case BITMAP_LAYOUT_RGBA:
        return bits == 32 ? bitmap->sampleLayout : BITMAP_LAYOUT_UNSPECIFIED;
    default:
        return BITMAP_LAYOUT_UNSPECIFIED;
    }
}

int32_t kernelInitBitmap(BitmapRecord* bitmap, uint32_t, int32_t width, int32_t height,
                         int32_t bitsPerPixel) {
    obrilk::trace("initBitmap", 0);
    if (bitmap == nullptr || width < 0 || height < 0 || !supportedDepth(bitsPerPixel))
        return RC_BAD_PARAMETER;
    const int64_t stride = ((int64_t{width} * bitsPerPixel + 31) / 32) * 4;
    // Sides near 2^31 at 32 bits would take the product past 64 bits, so compare by division.
    if (height > 0 && stride > kMaxBitmapBytes / height)
        return refuseLargeBitmap(width, height, bitsPerPixel, static_cast<double>(stride) * height);
    const int64_t bytes = stride * height;
    // Without storage the rows live only as long as the row callback that receives them.
    uint8_t* pixels = nullptr;
    if (bitmap->storage != BITMAP_STORAGE_NONE) {
        pixels = obrilk::allocatePixels(bytes);
        if (pixels == nullptr)
            return RC_NO_MEMORY;
    }
    obrilk::releasePixels(bitmap->pixels);
    bitmap->pixels = pixels;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->sampleLayout = BITMAP_LAYOUT_UNSPECIFIED;
    bitmap->rowStride = static_cast<int32_t>(stride);
    bitmap->flags |= BITMAP_FLAG_HAS_STORAGE;
    return RC_OK;
}

int32_t kernelAllocateRows(BitmapRecord* bitmap) {
    if (bitmap == nullptr || bitmap->pixels != nullptr || bitmap->width < 0 || bitmap->height < 0 ||
        bitmap->rowStride < kernelRowBytes(bitmap->width, bitmap->bitsPerPixel))
        return RC_BAD_PARAMETER;
    const int64_t bytes = int64_t{bitmap->rowStride} * bitmap->height;
    if (bytes > kMaxBitmapBytes)
        return refuseLargeBitmap(bitmap->width, bitmap->height, bitmap->bitsPerPixel,
                                 static_cast<double>(bytes));
    uint8_t* pixels = obrilk::allocatePixels(bytes);
    if (pixels == nullptr)
        return RC_NO_MEMORY;
    bitmap->pixels = pixels;
    bitmap->storage = BITMAP_STORAGE_WHOLE;
    return RC_OK;
}

int32_t kernelSetPalette(BitmapRecord* bitmap, const PaletteEntry* entries, int32_t count) {
    obrilk::trace("setPalette", 0);
    if (bitmap == nullptr || entries == nullptr || count <= 0 || count > 256)
        return RC_BAD_PARAMETER;
    // Entries beyond count keep their old contents; paletteGrey does not reach them because it
    // checks the index against paletteCount.
    std::memcpy(bitmap->palette, entries, sizeof(PaletteEntry) * static_cast<size_t>(count));
    bitmap->paletteCount = count;
    return RC_OK;
}

int32_t kernelStoreRow(FileInfoRecord*, BitmapRecord* bitmap, const uint8_t* row, uint32_t,
                       int32_t rowIndex, int32_t lineCount, uintptr_t) {
    if (bitmap == nullptr || bitmap->pixels == nullptr || row == nullptr || lineCount != 1 ||
        rowIndex < 0 || rowIndex >= bitmap->height)
        return RC_BAD_PARAMETER;
    // Offsets use the padded stride but only the packed bytes are copied. For 5 pixels at 24 bits,
    // row 2 starts at byte 32 and receives 15 bytes, leaving the padding byte alone.
    std::memcpy(bitmap->pixels + static_cast<size_t>(rowIndex) * bitmap->rowStride, row,
                static_cast<size_t>(kernelRowBytes(bitmap->width, bitmap->bitsPerPixel)));
    return RC_OK;
}

int32_t kernelBeginGreyConvert(BitmapRecord* source, BitmapRecord** workBitmap,
                               int32_t bitsPerPixel, uint32_t*, uint8_t** rowBuffer, int32_t,
                               uintptr_t, uintptr_t, uintptr_t* convertContext) {
    if (source == nullptr || workBitmap == nullptr || rowBuffer == nullptr ||
        convertContext == nullptr || source->pixels == nullptr)
        return RC_BAD_PARAMETER;
    // The caller's output pointers are set only on success, so a refusal here or a failed
    // allocation below leaves them untouched.
    if (bitsPerPixel != 8 || kernelSampleLayoutOf(source) == BITMAP_LAYOUT_UNSPECIFIED)
        return RC_BPP_UNSUPPORTED;
    auto* work = static_cast<BitmapRecord*>(kernelAlloc(sizeof(BitmapRecord)));
    // A picture of zero width still asks for one byte, so that a null result can only mean a
    // failed allocation.
    auto* buffer = static_cast<uint8_t*>(kernelAlloc(source->width > 0 ? source->width : 1));
    if (work == nullptr || buffer == nullptr) {
        kernelFree(buffer);
        kernelFree(work);
        return RC_NO_MEMORY;
    }
    // The work record describes the grey rows, one byte per pixel and hence a stride equal to the
    // width. Its pixels stay null, as the samples travel in the row buffer.
    kernelResetBitmap(work);
    work->width = source->width;
    work->height = source->height;
    work->bitsPerPixel = 8;
    work->rowStride = source->width;
    work->viewPerspective = source->viewPerspective;
    *workBitmap = work;
    *rowBuffer = buffer;
    *convertContext = 0;
    return RC_OK;
}

int32_t kernelConvertGreyRow(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                             int32_t rowIndex, int32_t lineCount, uint32_t, uintptr_t, uintptr_t,
                             uintptr_t) {
    if (source == nullptr || workBitmap == nullptr || rowBuffer == nullptr ||
        source->pixels == nullptr || lineCount != 1 || rowIndex < 0 || rowIndex >= source->height)
        return RC_BAD_PARAMETER;
    const uint8_t* in = source->pixels + static_cast<size_t>(rowIndex) * source->rowStride;
    const int32_t width = source->width;
    // A colorOrder of 1 means that blue comes first. It affects the RGB and RGBA cases; CMYK
    // samples are read in one fixed order.
    const bool bgr = source->colorOrder == 1;
    const int32_t layout = kernelSampleLayoutOf(source);
    switch (layout) {
    case BITMAP_LAYOUT_GREY:
    case BITMAP_LAYOUT_PALETTE:
        if (source->bitsPerPixel == 1) {
            // The leftmost pixel is the highest bit: x = 9 reads in[1] shifted right by 6.
            for (int32_t x = 0; x < width; ++x)
                rowBuffer[x] = paletteGrey(*source, layout, (in[x / 8] >> (7 - x % 8)) & 1u);
        } else if (source->bitsPerPixel == 4) {
            // Even pixels sit in the high half of a byte, odd ones in the low half, so x = 3 reads
            // the low half of in[1].
            for (int32_t x = 0; x < width; ++x)
                rowBuffer[x] =
                    paletteGrey(*source, layout, (in[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu);
        } else if (layout == BITMAP_LAYOUT_GREY) {
            // An 8-bit grey sample scales to itself (index * 255 / 255), so the row can be copied
            // unchanged.
            std::memcpy(rowBuffer, in, static_cast<size_t>(width));
        } else {
            // Working out the grey of all 256 byte values first spares a palette lookup and
            // luminance calculation per pixel, and covers samples beyond the palette, which become
            // 0.
            uint8_t grey[256];
            for (uint32_t i = 0; i < 256; ++i)
                grey[i] = paletteGrey(*source, layout, i);
            for (int32_t x = 0; x < width; ++x)
                rowBuffer[x] = grey[in[x]];
        }
        break;
    case BITMAP_LAYOUT_RGB:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * 3;
            rowBuffer[x] = bgr ? luminance(p[2], p[1], p[0]) : luminance(p[0], p[1], p[2]);
        }
        break;
    case BITMAP_LAYOUT_CMYK:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * 4;
            // The fourth sample is combined with each of the first three to give red, green and
            // blue, which then go through the same luminance as RGB pixels.
            rowBuffer[x] = luminance(cmykComponent(p[0], p[3]), cmykComponent(p[1], p[3]),
                                     cmykComponent(p[2], p[3]));
        }
        break;
    case BITMAP_LAYOUT_RGBA:
        // The EPS page is white: transparent pixels become white.
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * 4;
            // Each component is blended using the alpha in p[3] before the luminance is taken.
            // Green is at p[1] in either colour order, so only red and blue swap.
            const uint8_t red = overWhite(bgr ? p[2] : p[0], p[3]);
            const uint8_t blue = overWhite(bgr ? p[0] : p[2], p[3]);
            rowBuffer[x] = luminance(red, overWhite(p[1], p[3]), blue);
        }
        break;
    default:
        return RC_BPP_UNSUPPORTED;
    }
    return RC_OK;
}

int32_t kernelEndGreyConvert(BitmapRecord*, BitmapRecord** workBitmap, uint32_t*,
                             uint8_t** rowBuffer, uintptr_t* convertContext) {
    if (rowBuffer != nullptr) {
        kernelFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (workBitmap != nullptr) {
        // The work record is freed as plain memory, because kernelBeginGreyConvert gives it no
        // pixels of its own. Both pointers are then nulled so that the caller keeps none to freed
        // memory.
        kernelFree(*workBitmap);
        *workBitmap = nullptr;
    }
    if (convertContext != nullptr)
        *convertContext = 0;
    return RC_OK;
}

void kernelInitGreySave(FilterSaveParams* params, const char16_t* fileName, BitmapRecord* bitmap) {
    if (params == nullptr)
        return;
    *params = FilterSaveParams{};
    // The whole block has just been cleared, so a caller that wants its own values or callbacks
    // must set them after this call.
    params->fileName = fileName;
    params->bitmap = bitmap;
    // 8 is the one depth that kernelBeginGreyConvert accepts; another value here would make it
    // return RC_BPP_UNSUPPORTED.
    params->bitsPerPixel = 8;
    params->beginConvert = kernelBeginGreyConvert;
    params->convertRow = kernelConvertGreyRow;
    params->endConvert = kernelEndGreyConvert;
}

} // extern "C"
