// fltInfo, then fltLoad with the record it filled: plain-text EPS decoded by the module, and
// the binary kinds handed to the sibling doubles, whose behaviour the input scripts. Options
// come from the last bytes of the input (load options, bitmap state, read buffer size, a row
// callback that fails, an allocation or read made to fail); the bytes in front are the file.
//
// Checked: results against the documented ones (for a binary file, against a model of the
// probe's choice), the rows handed to the callback, what the siblings were given, and that
// the kernel is left as it was found after each call.
#include <climits>
#include <cstring>

#include "eps/filter/entry_points.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/probe_checks.h"
#include "fuzz/sibling_doubles.h"
#include "host/obrilk.h"
#include "host/test_controls.h"

namespace {

// Bitmaps above this are not given storage here: the rows then meet a kernel row sink that
// refuses them, as the kernel's would for a bitmap it cannot hold.
constexpr int64_t kMaxFuzzBitmapBytes = int64_t{256} << 20;

// A hex image whose row buffer (4 bytes a pixel) would be larger than this is probed but not
// loaded: the decoder would take the buffer, which costs little outside the sanitizer, and
// the sanitizer's bookkeeping for such a block would take most of the run. Widths whose
// buffer the decoder refuses to allocate at all are still loaded.
constexpr int64_t kMaxFuzzRowBufferBytes = int64_t{256} << 20;

bool validDepth(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

int64_t rowBytesOf(const FileInfoRecord& info) {
    return (int64_t{info.width} * info.bitsPerPixel + 7) / 8;
}

struct RowSink {
    const FileInfoRecord* info;
    BitmapRecord* bitmap;
    bool hexImage;
    int32_t rows = 0;
    int32_t failAtRow = 0; // 1 = the first row; 0 = never
    int32_t failure = RC_FAILURE;
};

int32_t checkingRowSink(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                        uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    RowSink& sink = *reinterpret_cast<RowSink*>(userData);
    FUZZ_REQUIRE(fileInfo == sink.info && bitmap == sink.bitmap);
    FUZZ_REQUIRE(row != nullptr && lineCount == 1);
    if (sink.hexImage) {
        const int32_t height = sink.info->height;
        FUZZ_REQUIRE(rowIndex == sink.rows && rowIndex < height);
        uint32_t expected = ROW_FLAGS_ALWAYS;
        if (rowIndex == 0)
            expected |= ROW_FLAG_FIRST;
        if (rowIndex == height - 1)
            expected |= ROW_FLAG_LAST;
        FUZZ_REQUIRE(flags == expected);
        // Every byte of the row must be readable: as many as the record says now, which the
        // decoder's own probe filled again.
        FUZZ_REQUIRE(validDepth(fileInfo->bitsPerPixel) && fileInfo->width >= 0);
        const auto rowBytes = static_cast<size_t>(rowBytesOf(*fileInfo));
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < rowBytes; ++i)
            sum = static_cast<uint8_t>(sum + row[i]);
    }
    ++sink.rows;
    if (sink.rows == sink.failAtRow)
        return sink.failure;
    return kernelStoreRow(fileInfo, bitmap, row, flags, rowIndex, lineCount, userData);
}

int64_t bitmapBytesOf(const FileInfoRecord& info) {
    const int64_t stride = ((int64_t{info.width} * info.bitsPerPixel + 31) / 32) * 4;
    // Sides near 2^31 take the product past 64 bits: above every bound all the same.
    if (info.height > 0 && stride > INT64_MAX / info.height)
        return INT64_MAX;
    return stride * info.height;
}

struct Faults {
    int32_t phase = 0; // 0 none, 1 fltInfo, 2 fltLoad
    bool shortRead = false;
    int32_t at = 1;
};

void arm(const Faults& faults, int32_t phase) {
    kernelTestReset();
    if (faults.phase != phase)
        return;
    if (faults.shortRead)
        kernelTestShortRead(faults.at);
    else
        kernelTestFailAllocation(faults.at);
}

void requireHexLoad(int32_t result, const RowSink& sink, const FileInfoRecord& probed,
                    const FileInfoRecord& after, const BitmapRecord& bitmap, int32_t colorOrder,
                    bool faulted) {
    const int32_t height = after.height > 0 ? after.height : 0; // as the decoder found it
    if (result == RC_OK)
        FUZZ_REQUIRE(sink.rows == height);
    if (sink.rows > 0) {
        // The decoder set the bitmap up before the first row.
        FUZZ_REQUIRE(bitmap.viewPerspective == VIEW_TOP_DOWN);
        FUZZ_REQUIRE(bitmap.colorOrder == (colorOrder == 0 || colorOrder == 1 ? colorOrder : 0));
    }
    if (faulted) {
        FUZZ_REQUIRE(result == RC_OK || result == RC_FAILURE || result == RC_NO_MEMORY ||
                     result == RC_READ_FAILED || result == RC_BAD_FORMAT ||
                     result == RC_BAD_PARAMETER || result == sink.failure);
        return;
    }
    // The probe run again on the decoder's own handle finds what it found before.
    FUZZ_REQUIRE(std::memcmp(&probed, &after, sizeof probed) == 0);
    if (sink.failAtRow > 0 && sink.rows == sink.failAtRow && result == sink.failure)
        return; // the callback ended the load
    if (!validDepth(probed.bitsPerPixel) || probed.width < 0 || probed.height < 0) {
        FUZZ_REQUIRE(result == RC_BAD_FORMAT && sink.rows == 0);
        return;
    }
    if (result == RC_READ_FAILED) {
        FUZZ_REQUIRE(sink.rows < height);
        return;
    }
    // Otherwise only a buffer that cannot be had, a size the decoder refuses, or the kernel's
    // row sink refusing a row of a bitmap without storage ends it.
    FUZZ_REQUIRE(result == RC_OK || result == RC_NO_MEMORY || result == RC_BAD_FORMAT ||
                 (sink.rows > 0 && result == RC_BAD_PARAMETER));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::privateTemporaryDirectory();
    fuzz::attachModuleWithDoubles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file("eps-load");
    fuzz::TailOptions options(data, size);
    const uint8_t modes = options.byte();
    const uint8_t faultAt = options.byte();
    const uint16_t bufferSize = options.u16();
    const uint8_t failAtRow = options.byte();
    const auto failure = static_cast<int8_t>(options.byte());
    fuzz::scriptDoubles(options);
    const uint8_t* const content = options.content();
    const size_t contentSize = options.contentSize();
    file.assign(content, contentSize);

    Faults faults;
    faults.phase = (modes >> 4) & 3u;
    if (faults.phase == 3)
        faults.phase = 0;
    faults.shortRead = (modes & 0x40u) != 0;
    faults.at = faultAt != 0 ? faultAt : 1;
    LoadOptions loadOptions{};
    loadOptions.flags = (modes & 1u) != 0 ? LOADOPT_SKIP_POSTSCRIPT : 0;

    const fuzz::KernelState before = fuzz::captureKernel();
    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);
    const FileInfoRecord untouched = fuzz::patternedRecord();
    FileInfoRecord info = untouched;
    FilterInfoParams infoParams{handle, &info, &loadOptions};
    fuzz::BinaryHeader header{};
    const bool binary = fuzz::readBinaryHeader(content, contentSize, &header);
    fuzz::BinaryProbeModel model;
    if (binary)
        model = fuzz::modelBinaryProbe(content, contentSize, loadOptions.flags != 0);
    arm(faults, 1);
    const int32_t probed = fltInfo(&infoParams);
    kernelTestReset();
    (void)kernelClose(handle);
    fuzz::requireKernelUnchanged(before);
    fuzz::requireProbeOutcome(probed, content, contentSize, untouched, info, faults.phase == 1);
    if (binary && model.known && faults.phase != 1) {
        FUZZ_REQUIRE(probed == model.result);
        if (probed == RC_OK)
            FUZZ_REQUIRE(info.format == model.format);
        fuzz::requireDoublesAsked(model, infoParams);
    }
    if (probed != RC_OK)
        return 0;

    if (info.format == FMT_EPS_HEXIMAGE) {
        const int64_t rowBuffer = 4 * int64_t{info.width} + 16;
        if (rowBuffer > kMaxFuzzRowBufferBytes && rowBuffer <= INT32_MAX)
            return 0;
    }
    const FileInfoRecord afterProbe = info;
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    bitmap.colorOrder = (modes >> 2) & 3u;
    const bool hexImage = info.format == FMT_EPS_HEXIMAGE;
    if ((modes & 2u) != 0 || (hexImage && bitmapBytesOf(info) > kMaxFuzzBitmapBytes))
        bitmap.flags |= BITMAP_FLAG_HAS_STORAGE; // no storage behind it: rows are refused
    RowSink sink{&info, &bitmap, hexImage};
    sink.failAtRow = failAtRow;
    sink.failure = failure == RC_OK ? int32_t{RC_FAILURE} : int32_t{failure};

    FilterLoadParams loadParams{};
    loadParams.fileName = file.name();
    loadParams.bitmap = &bitmap;
    loadParams.rowCallback = checkingRowSink;
    loadParams.userData = reinterpret_cast<uintptr_t>(&sink);
    loadParams.bufferSize = (modes & 0x80u) != 0 ? -(bufferSize % 3) : 1 + bufferSize % 8192;
    loadParams.fileInfo = &info;
    loadParams.loadOptions = &loadOptions;
    const bool storagePreset = (bitmap.flags & BITMAP_FLAG_HAS_STORAGE) != 0;
    fuzz::clearDoubleRecords();
    arm(faults, 2);
    const int32_t loaded = fltLoad(&loadParams);
    kernelTestReset();
    fuzz::requireKernelUnchanged(before);

    if (storagePreset)
        FUZZ_REQUIRE(bitmap.pixels == nullptr); // a bitmap that has storage is not set up again
    if (hexImage)
        // A record from a probe whose read or allocation failed need not be what the
        // decoder's own probe finds, so such a load is held to the failure codes only.
        requireHexLoad(loaded, sink, afterProbe, info, bitmap, (modes >> 2) & 3u,
                       faults.phase != 0);
    else if (faults.phase != 2)
        fuzz::requireSectionLoaded(loaded, info.format, content, contentSize, loadParams,
                                   before.openHandles);
    kernelFreeBitmap(&bitmap);
    return 0;
}
