// Kernel bitmaps and palettes, the row sink for fltLoad and the grey conversion for fltSave.
#include <cstdint>
#include <cstring>

#include "host/kernel_state.h"
#include "host/obrilk.h"
#include "host/pixel_storage.h"

namespace {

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

uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

uint8_t paletteGrey(const BitmapRecord& bitmap, uint32_t index) {
    if (bitmap.paletteCount <= 0) {
        // Without a palette: 1-bit is black and white, 4-bit and 8-bit are grey ramps.
        const uint32_t top = (1u << bitmap.bitsPerPixel) - 1;
        return static_cast<uint8_t>(index * 255 / top);
    }
    if (index >= static_cast<uint32_t>(bitmap.paletteCount))
        return 0;
    const PaletteEntry& entry = bitmap.palette[index];
    return luminance(entry.red, entry.green, entry.blue);
}

} // namespace

extern "C" {

void kernelResetBitmap(BitmapRecord* bitmap) {
    if (bitmap == nullptr)
        return;
    std::memset(bitmap, 0, sizeof *bitmap);
    bitmap->recordSize = sizeof *bitmap;
}

void kernelFreeBitmap(BitmapRecord* bitmap) {
    if (bitmap == nullptr)
        return;
    obrilk::releasePixels(bitmap->pixels);
    kernelResetBitmap(bitmap);
}

int32_t kernelRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    return static_cast<int32_t>((int64_t{width} * bitsPerPixel + 7) / 8);
}

int32_t kernelInitBitmap(BitmapRecord* bitmap, uint32_t, int32_t width, int32_t height,
                         int32_t bitsPerPixel) {
    obrilk::trace("initBitmap", 0);
    if (bitmap == nullptr || width < 0 || height < 0 || !supportedDepth(bitsPerPixel))
        return RC_BAD_PARAMETER;
    const int64_t stride = ((int64_t{width} * bitsPerPixel + 31) / 32) * 4;
    const int64_t bytes = stride * height;
    if (bytes > kMaxBitmapBytes)
        return RC_NO_MEMORY;
    uint8_t* pixels = obrilk::allocatePixels(bytes);
    if (pixels == nullptr)
        return RC_NO_MEMORY;
    obrilk::releasePixels(bitmap->pixels);
    bitmap->pixels = pixels;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->rowStride = static_cast<int32_t>(stride);
    bitmap->flags |= BITMAP_FLAG_HAS_STORAGE;
    return RC_OK;
}

int32_t kernelSetPalette(BitmapRecord* bitmap, const PaletteEntry* entries, int32_t count) {
    obrilk::trace("setPalette", 0);
    if (bitmap == nullptr || entries == nullptr || count <= 0 || count > 256)
        return RC_BAD_PARAMETER;
    std::memcpy(bitmap->palette, entries, sizeof(PaletteEntry) * static_cast<size_t>(count));
    bitmap->paletteCount = count;
    return RC_OK;
}

int32_t kernelStoreRow(FileInfoRecord*, BitmapRecord* bitmap, const uint8_t* row, uint32_t,
                       int32_t rowIndex, int32_t lineCount, uintptr_t) {
    if (bitmap == nullptr || bitmap->pixels == nullptr || row == nullptr || lineCount != 1 ||
        rowIndex < 0 || rowIndex >= bitmap->height)
        return RC_BAD_PARAMETER;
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
    if (bitsPerPixel != 8 || !supportedDepth(source->bitsPerPixel))
        return RC_BPP_UNSUPPORTED;
    auto* work = static_cast<BitmapRecord*>(kernelAlloc(sizeof(BitmapRecord)));
    auto* buffer = static_cast<uint8_t*>(kernelAlloc(source->width > 0 ? source->width : 1));
    if (work == nullptr || buffer == nullptr) {
        kernelFree(buffer);
        kernelFree(work);
        return RC_NO_MEMORY;
    }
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
    const bool bgr = source->colorOrder == 1;
    switch (source->bitsPerPixel) {
    case 1:
        for (int32_t x = 0; x < width; ++x)
            rowBuffer[x] = paletteGrey(*source, (in[x / 8] >> (7 - x % 8)) & 1u);
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            rowBuffer[x] = paletteGrey(*source, (in[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu);
        break;
    case 8:
        if (source->paletteCount <= 0) {
            std::memcpy(rowBuffer, in, static_cast<size_t>(width));
        } else {
            uint8_t grey[256];
            for (uint32_t i = 0; i < 256; ++i)
                grey[i] = paletteGrey(*source, i);
            for (int32_t x = 0; x < width; ++x)
                rowBuffer[x] = grey[in[x]];
        }
        break;
    case 24:
    case 32: {
        const int32_t step = source->bitsPerPixel / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * step;
            rowBuffer[x] = bgr ? luminance(p[2], p[1], p[0]) : luminance(p[0], p[1], p[2]);
        }
        break;
    }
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
    params->fileName = fileName;
    params->bitmap = bitmap;
    params->bitsPerPixel = 8;
    params->beginConvert = kernelBeginGreyConvert;
    params->convertRow = kernelConvertGreyRow;
    params->endConvert = kernelEndGreyConvert;
}

} // extern "C"
