// fltSave's work: the bitmap as 8-bit grey samples in hexadecimal text after a short PostScript
// program, rows fetched one at a time through the kernel's conversion callbacks.
//
// The order in which the file, the line buffer and the conversion are released differs from
// path to path, so every exit below spells out its own sequence.
#include "eps/save/writer.h"

#include "eps/kernel/kernel.h"
#include "eps/save/data_lines.h"
#include "eps/save/header.h"

namespace {

// What beginConvert fills and endConvert releases.
struct Conversion {
    BitmapRecord* workBitmap = nullptr;
    uint8_t* rowBuffer = nullptr;
    uintptr_t convertContext = 0;
    uint32_t flags = 0;
};

// 0.75 point per pixel, truncated toward zero.
int32_t pointsOf(int32_t pixels) {
    return static_cast<int32_t>(int64_t{3} * pixels / 4);
}

void endConversion(const FilterSaveParams& params, Conversion& conversion) {
    (void)params.endConvert(params.bitmap, &conversion.workBitmap, &conversion.flags,
                            &conversion.rowBuffer, &conversion.convertContext);
}

} // namespace

int32_t writeEps(FilterSaveParams* params) {
    if (params == nullptr || params->fileName == nullptr || params->bitmap == nullptr)
        return RC_BAD_PARAMETER;
    BitmapRecord* const source = params->bitmap;
    const int32_t widthPoints = pointsOf(source->width);
    const int32_t heightPoints = pointsOf(source->height);
    if (params->bitsPerPixel != 8)
        return RC_BPP_UNSUPPORTED;

    const uintptr_t callbackData1 = params->callbackData1;
    const uintptr_t callbackData2 = params->callbackData2;
    Conversion conversion;
    conversion.flags = params->saveFlags | SAVEFLAG_WRITER_ROWS;
    int32_t result = params->beginConvert(source, &conversion.workBitmap, 8, &conversion.flags,
                                          &conversion.rowBuffer, 1, callbackData1, callbackData2,
                                          &conversion.convertContext);
    params->saveFlags = conversion.flags;
    if (result < 1) {
        endConversion(*params, conversion);
        return result;
    }

    const KernelHandle file = kernelOpen(
        params->fileName, KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
    if (file == KERNEL_NO_HANDLE) {
        endConversion(*params, conversion);
        return RC_CREATE_FAILED;
    }
    (void)writeText(file, kFirstLine);

    auto* lineBuffer = static_cast<char*>(kernelAlloc(kLineBufferBytes));
    if (lineBuffer == nullptr) {
        (void)kernelClose(file);
        endConversion(*params, conversion);
        return RC_NO_MEMORY;
    }
    writeHeaderLines(file, lineBuffer, *conversion.workBitmap, widthPoints, heightPoints);

    // The file holds the top row first; bottom-up bitmaps are therefore read from their last
    // stored row. A negative height gives no rows.
    const int32_t rows = source->height > 0 ? source->height : 0;
    int32_t rowIndex = 0;
    int32_t stopIndex = rows;
    int32_t step = 1;
    if (source->viewPerspective == VIEW_BOTTOM_UP) {
        rowIndex = rows - 1;
        stopIndex = -1;
        step = -1;
    }
    for (; rowIndex != stopIndex; rowIndex += step) {
        result = params->convertRow(source, conversion.workBitmap, conversion.rowBuffer, rowIndex,
                                    1, params->saveFlags, callbackData1, callbackData2,
                                    conversion.convertContext);
        if (result != RC_OK) {
            (void)kernelClose(file);
            endConversion(*params, conversion);
            kernelFree(lineBuffer);
            return result;
        }
        if (writeDataRow(file, lineBuffer, conversion.rowBuffer, conversion.workBitmap->width) !=
            RC_OK) {
            result = RC_WRITE_FAILED;
            break;
        }
    }

    (void)writeText(file, kTrailerLine);
    if (!writeText(file, kShowpageLine))
        result = RC_WRITE_FAILED;
    kernelFree(lineBuffer);
    // The kernel writes the last lines back to the file only now: a close that fails means
    // that the file is incomplete.
    if (kernelClose(file) != 0)
        result = RC_WRITE_FAILED;
    endConversion(*params, conversion);
    return result;
}
