/*
 * Proves a written file by a round trip: it is opened and probed through a handle, then loaded by
 * name into a fresh bitmap whose pixels are compared with the rows given. The record the probe
 * fills is the one the load receives, so the probe has to come first.
 */
#include "fuzz/read_back.h"

#include <cstring>

#include "eps/filter/entry_points.h"
#include "host/obrilk.h"

namespace fuzz {

void requireReadsBack(const MemoryFile& file, int32_t width,
                      const std::vector<std::vector<uint8_t>>& rows, int32_t bufferSize) {
    const auto height = static_cast<int32_t>(rows.size());
    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);
    FileInfoRecord info{};
    FilterInfoParams infoParams{handle, &info, nullptr};
    const int32_t probed = fltInfo(&infoParams);
    (void)kernelClose(handle);
    FUZZ_REQUIRE(probed == RC_OK);
    FUZZ_REQUIRE(info.format == FMT_EPS_HEXIMAGE && info.bitsPerPixel == 8);
    FUZZ_REQUIRE(info.width == width && info.height == height);

    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    FilterLoadParams loadParams{};
    loadParams.fileName = file.name();
    loadParams.bitmap = &bitmap;
    // The kernel's own row store serves directly as the callback, so the pixels compared below
    // went the ordinary way into the bitmap.
    loadParams.rowCallback = kernelStoreRow;
    loadParams.bufferSize = bufferSize;
    loadParams.fileInfo = &info;
    const int32_t loaded = fltLoad(&loadParams);
    FUZZ_REQUIRE(loaded == RC_OK);
    FUZZ_REQUIRE(bitmap.width == width && bitmap.height == height && bitmap.pixels != nullptr);
    // Row 0 lies at the start of the pixels. Just `width` bytes are compared, leaving out the
    // stride's padding, and each vector in `rows` must hold at least that many.
    for (int32_t y = 0; y < height; ++y)
        FUZZ_REQUIRE(std::memcmp(bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride,
                                 rows[static_cast<size_t>(y)].data(),
                                 static_cast<size_t>(width)) == 0);
    kernelFreeBitmap(&bitmap);
}

} // namespace fuzz
