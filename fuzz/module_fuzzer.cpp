// A fuzz target for any filter module, built with the module's code: its fltInfo and fltLoad
// on an input held as a file, with the checks that hold for every module whatever the input.
// Built with FUZZ_PROBE_ONLY it calls fltInfo alone (the PostScript filter, whose load runs the
// interpreter).
//
// The input is the file, and its last bytes also choose the load's options, last byte first:
//   modes     bit 0: the bitmap has storage of the probed size before fltLoad;
//             bit 1: the row callback stops at row `stopRow` with result 42;
//             bit 2: the `faultAt`-th kernel allocation of the load fails;
//             bit 3: the `faultAt`-th kernel read of the load comes back short
//   stopRow, faultAt   one byte each
// Checks: fltInfo and fltLoad give only documented results and leave the kernel as they found
// it (no block or handle held, the file operations back in force); fltInfo leaves the handle
// open and, when it accepts, fills a record of a drawable size; fltLoad delivers the probed
// size, one row a call, top row first, each once, with the flags of its place, and all of them
// when it answers RC_OK; a row callback's result ends the load with that result.

#include "eps/filter/entry_points.h"
#include "eps/filter/row_flags.h"
#include "filters/common/sibling_results.h"
#include "fuzz/fuzz_support.h"
#include "host/obrilk.h"
#include "host/test_controls.h"

namespace fuzz {
namespace {

constexpr uint8_t kPresetStorage = 0x1;
constexpr uint8_t kStopAtRow = 0x2;
constexpr uint8_t kFailAllocation = 0x4;
constexpr uint8_t kShortRead = 0x8;
constexpr int32_t kStopResult = 42;

bool documented(int32_t result) {
    switch (result) {
    case RC_OK:
    case RC_FAILURE:
    case RC_NO_MEMORY:
    case RC_READ_FAILED:
    case RC_BAD_FORMAT:
    case RC_OPEN_FAILED:
    case RC_BPP_UNSUPPORTED:
    case RC_TIMED_OUT:
        return true;
    default:
        return false;
    }
}

bool drawableDepth(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

struct Delivery {
    const FileInfoRecord* fileInfo;
    const BitmapRecord* bitmap;
    int32_t height;
    int32_t rows = 0;
    int32_t stopRow = -1;
};

int32_t checkedRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                   uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto& delivery = *reinterpret_cast<Delivery*>(userData);
    FUZZ_REQUIRE(fileInfo == delivery.fileInfo && bitmap == delivery.bitmap);
    FUZZ_REQUIRE(row != nullptr && lineCount == 1);
    FUZZ_REQUIRE(rowIndex == delivery.rows && rowIndex < delivery.height);
    FUZZ_REQUIRE(flags == rowFlags(rowIndex, delivery.height));
    FUZZ_REQUIRE(bitmap->pixels != nullptr && bitmap->height == delivery.height);
    ++delivery.rows;
    if (rowIndex == delivery.stopRow)
        return kStopResult;
    return kernelStoreRow(fileInfo, bitmap, row, flags, rowIndex, lineCount, 0);
}

[[maybe_unused]] void loadAndCheck(const MemoryFile& file, FileInfoRecord probed,
                                   TailOptions& tail) {
    const uint8_t modes = tail.byte();
    const uint8_t stopRow = tail.byte();
    const uint8_t faultAt = tail.byte();
    const KernelState before = captureKernel();

    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    if ((modes & kPresetStorage) != 0)
        FUZZ_REQUIRE(kernelInitBitmap(&bitmap, bitmap.recordSize, probed.width, probed.height,
                                      probed.bitsPerPixel) == RC_OK);
    Delivery delivery{&probed, &bitmap, probed.height};
    if ((modes & kStopAtRow) != 0)
        delivery.stopRow = stopRow;
    if ((modes & kFailAllocation) != 0)
        kernelTestFailAllocation(faultAt + 1);
    if ((modes & kShortRead) != 0)
        kernelTestShortRead(faultAt + 1);
    FilterLoadParams params{};
    params.fileName = file.name();
    params.bitmap = &bitmap;
    params.rowCallback = checkedRow;
    params.userData = reinterpret_cast<uintptr_t>(&delivery);
    params.bufferSize = 4096;
    params.fileInfo = &probed;
    const int32_t result = fltLoad(&params);
    kernelTestReset();

    if (delivery.stopRow >= 0 && delivery.stopRow < probed.height &&
        delivery.rows > delivery.stopRow) {
        FUZZ_REQUIRE(result == kStopResult);
    } else {
        FUZZ_REQUIRE(documented(result));
    }
    if (result == RC_OK) {
        FUZZ_REQUIRE(delivery.rows == probed.height);
        FUZZ_REQUIRE(bitmap.width == probed.width && bitmap.height == probed.height);
        FUZZ_REQUIRE(bitmap.bitsPerPixel == probed.bitsPerPixel);
        FUZZ_REQUIRE(bitmap.viewPerspective == VIEW_TOP_DOWN);
    }
    kernelFreeBitmap(&bitmap);
    requireKernelUnchanged(before);
}

} // namespace

} // namespace fuzz

// Images with more pixels are probed but not loaded, so that each input stays quick.
[[maybe_unused]] constexpr int64_t kMaxLoadPixels = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz;
    static MemoryFile file("module");
    // The file is all of the input, options included, so that any file of the module's format
    // is a seed as it is.
    TailOptions tail(data, size);
    const KernelState before = captureKernel();
    file.assign(data, size);
    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);
    FileInfoRecord info{};
    FilterInfoParams params{handle, &info, nullptr};
    const int32_t result = fltInfo(&params);
    FUZZ_REQUIRE(kernelClose(handle) == 0); // still open: the probe never closes it
    requireKernelUnchanged(before);
    FUZZ_REQUIRE(documented(result) && result != RC_OPEN_FAILED);
    if (result != RC_OK)
        return 0;
    FUZZ_REQUIRE(info.width > 0 && info.height > 0 && drawableDepth(info.bitsPerPixel));
    const int64_t stride = (int64_t{info.width} * info.bitsPerPixel + 31) / 32 * 4;
    FUZZ_REQUIRE(info.imageSize == static_cast<uint32_t>(stride * info.height));
    FUZZ_REQUIRE(info.tiffPreviewMark == 0); // the EPS module's field
#ifndef FUZZ_PROBE_ONLY
    if (int64_t{info.width} * info.height <= kMaxLoadPixels)
        loadAndCheck(file, info, tail);
#endif
    return 0;
}
