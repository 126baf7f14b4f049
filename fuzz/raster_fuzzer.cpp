// The native raster filter on arbitrary PostScript text: fltInfo, then fltLoad when the probe
// accepts, with a failing allocation or a short read chosen by the input's last bytes. The
// results must be documented ones, a load may only fail where the probe accepted with a
// reason it documents, the rows must fit the bitmap the module set up, and every call must
// leave the kernel as it found it.
#include "fuzz/fuzz_support.h"
#include "host/obrilk.h"
#include "host/test_controls.h"

extern "C" int32_t fltInfo(FilterInfoParams* params);
extern "C" int32_t fltLoad(FilterLoadParams* params);

namespace {

struct RowCheck {
    int32_t rows = 0;
};

int32_t checkedRow(FileInfoRecord* info, BitmapRecord* bitmap, const uint8_t* row, uint32_t flags,
                   int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto* check = reinterpret_cast<RowCheck*>(userData);
    FUZZ_REQUIRE(row != nullptr && lineCount == 1);
    FUZZ_REQUIRE(rowIndex >= 0 && rowIndex < bitmap->height);
    ++check->rows;
    return kernelStoreRow(info, bitmap, row, flags, rowIndex, lineCount, 0);
}

bool oneOf(int32_t result, std::initializer_list<int32_t> allowed) {
    for (const int32_t a : allowed)
        if (result == a)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::privateTemporaryDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TailOptions options(data, size);
    const uint8_t fault = options.byte();
    const uint16_t nth = options.u16();
    static fuzz::MemoryFile file("raster");
    file.assign(options.content(), options.contentSize());
    const fuzz::KernelState before = fuzz::captureKernel();

    kernelTestReset();
    if (fault % 4 == 1)
        kernelTestFailAllocation(nth % 64 + 1);
    else if (fault % 4 == 2)
        kernelTestShortRead(nth % 64 + 1);

    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);
    FileInfoRecord info{};
    FilterInfoParams probe{handle, &info, nullptr};
    const int32_t probed = fltInfo(&probe);
    (void)kernelClose(handle);
    FUZZ_REQUIRE(oneOf(probed, {RC_OK, RC_FAILURE, RC_NO_MEMORY}));

    if (probed == RC_OK) {
        FUZZ_REQUIRE(info.width > 0 && info.height > 0);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        RowCheck check;
        FilterLoadParams load{};
        load.fileName = file.name();
        load.bitmap = &bitmap;
        load.rowCallback = checkedRow;
        load.userData = reinterpret_cast<uintptr_t>(&check);
        load.bufferSize = 4096;
        load.fileInfo = &info;
        const int32_t loaded = fltLoad(&load);
        FUZZ_REQUIRE(
            oneOf(loaded, {RC_OK, RC_READ_FAILED, RC_BAD_FORMAT, RC_NO_MEMORY, RC_OPEN_FAILED}));
        if (loaded == RC_OK) {
            FUZZ_REQUIRE(bitmap.width == info.width && bitmap.height == info.height);
            FUZZ_REQUIRE(bitmap.bitsPerPixel == info.bitsPerPixel);
            FUZZ_REQUIRE(check.rows == bitmap.height);
        }
        kernelFreeBitmap(&bitmap);
    }
    kernelTestReset();
    fuzz::requireKernelUnchanged(before);
    return 0;
}
