// The colour writer's rows from a kernel bitmap, through the tool's own row access.
#include "cli/colour_rows.h"

#include <climits>
#include <cstring>

#include "cli/raster_rows.h"
#include "host/obrilk.h"

void initColourSave(FilterSaveParams* params, const char16_t* fileName, BitmapRecord* bitmap,
                    int32_t bitsPerPixel) {
    std::memset(params, 0, sizeof *params);
    params->fileName = fileName;
    params->bitmap = bitmap;
    params->bitsPerPixel = bitsPerPixel;
    params->beginConvert = beginColourRows;
    params->convertRow = convertColourRow;
    // The working record and the row buffer come from kernelAlloc, as the grey conversion's do.
    params->endConvert = kernelEndGreyConvert;
}

int32_t beginColourRows(BitmapRecord* source, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                        uint32_t*, uint8_t** rowBuffer, int32_t, uintptr_t, uintptr_t,
                        uintptr_t* convertContext) {
    if (source == nullptr || workBitmap == nullptr || rowBuffer == nullptr ||
        convertContext == nullptr || source->pixels == nullptr || source->width < 0)
        return RC_BAD_PARAMETER;
    if (bitsPerPixel != 24 &&
        !(bitsPerPixel == 32 && kernelSampleLayoutOf(source) == BITMAP_LAYOUT_CMYK))
        return RC_BPP_UNSUPPORTED;
    const int64_t rowBytes = int64_t{bitsPerPixel / 8} * source->width;
    if (rowBytes > INT32_MAX)
        return RC_BAD_PARAMETER;
    auto* work = static_cast<BitmapRecord*>(kernelAlloc(sizeof(BitmapRecord)));
    auto* buffer = static_cast<uint8_t*>(kernelAlloc(rowBytes > 0 ? int32_t(rowBytes) : 1));
    if (work == nullptr || buffer == nullptr) {
        kernelFree(buffer);
        kernelFree(work);
        return RC_NO_MEMORY;
    }
    // The rows as the writer receives them: the source's size and order, packed samples.
    *work = *source;
    work->flags = 0;
    work->paletteCount = 0;
    work->bitsPerPixel = bitsPerPixel;
    work->rowStride = static_cast<int32_t>(rowBytes);
    work->pixels = nullptr;
    *workBitmap = work;
    *rowBuffer = buffer;
    *convertContext = 0;
    return RC_OK;
}

int32_t convertColourRow(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t lineCount, uint32_t, uintptr_t, uintptr_t,
                         uintptr_t) {
    if (source == nullptr || workBitmap == nullptr || rowBuffer == nullptr ||
        source->pixels == nullptr || lineCount != 1 || rowIndex < 0 || rowIndex >= source->height)
        return RC_BAD_PARAMETER;
    // CMYK rows, and RGB rows already in that order, are the stored bytes.
    const bool stored =
        workBitmap->bitsPerPixel == 32 ||
        (kernelSampleLayoutOf(source) == BITMAP_LAYOUT_RGB && source->colorOrder != 1);
    if (stored) {
        std::memcpy(rowBuffer, source->pixels + size_t(rowIndex) * size_t(source->rowStride),
                    size_t(workBitmap->rowStride));
        return RC_OK;
    }
    // rgbRow counts rows in display order.
    const int32_t y =
        source->viewPerspective == VIEW_BOTTOM_UP ? source->height - 1 - rowIndex : rowIndex;
    rgbRow(*source, y, rowBuffer);
    return RC_OK;
}
