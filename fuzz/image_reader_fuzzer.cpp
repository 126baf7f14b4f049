// The tool's image readers (PNG, TIFF, PBM/PGM/PPM, PAM, told apart by their first bytes) on
// arbitrary file contents. Opening either gives a picture the EPS writers take (8-bit grey or
// palette, 24-bit RGB, 32-bit CMYK or RGBA, top row first, a palette of at most 256 entries only at
// 8 bits, facts of 8 or more bits a sample, no storage) or fails with a one-line reason; then every
// row is read (each either given or refused with a one-line reason), twice when the first pass got
// through, as a save with a preview reads them. Once the reader is gone, the kernel holds what it
// held before.
#include <string>
#include <vector>

#include "cli/image_reader.h"
#include "fuzz/fuzz_support.h"
#include "host/obrilk.h"

namespace {

// Pictures above this are opened but not read, as the load target bounds its bitmaps: the
// readers allow up to the 2 GiB a picture may take, and a row buffer of such a width, or the
// TIFF reader's band of strips, would alone take the run past its memory bound under the
// sanitizer. At 64 MiB a 26-second run from the seeds peaks near 300 MB, at 256 MiB near 600.
constexpr int64_t kMaxFuzzPictureBytes = int64_t{64} << 20;

// Reads every row; true when all were given.
bool readEveryRow(ImageRows& rows) {
    const BitmapRecord& format = rows.format();
    std::vector<uint8_t> row(size_t(format.rowStride));
    for (int32_t y = 0; y < format.height; ++y) {
        std::string error;
        if (!rows.next(row.data(), &error)) {
            FUZZ_REQUIRE(!error.empty() && error.find('\n') == std::string::npos);
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file("image");
    file.assign(data, size);
    const fuzz::KernelState before = fuzz::captureKernel();
    {
        std::string error;
        const std::unique_ptr<ImageRows> rows = openImageRows(file.path(), &error);
        if (rows != nullptr) {
            const BitmapRecord& format = rows->format();
            FUZZ_REQUIRE(error.empty());
            FUZZ_REQUIRE(format.pixels == nullptr && format.width > 0 && format.height > 0);
            FUZZ_REQUIRE(format.bitsPerPixel == 8 || format.bitsPerPixel == 24 ||
                         format.bitsPerPixel == 32);
            FUZZ_REQUIRE(kernelSampleLayoutOf(&format) != BITMAP_LAYOUT_UNSPECIFIED);
            FUZZ_REQUIRE(rows->facts().sampleBits >= 8);
            FUZZ_REQUIRE(format.paletteCount >= 0 && format.paletteCount <= 256);
            FUZZ_REQUIRE(format.bitsPerPixel == 8 || format.paletteCount == 0);
            FUZZ_REQUIRE(format.viewPerspective == VIEW_TOP_DOWN);
            const int64_t pictureBytes = int64_t{format.rowStride} * format.height;
            if (pictureBytes <= kMaxFuzzPictureBytes && readEveryRow(*rows) &&
                rows->restart(&error))
                (void)readEveryRow(*rows);
        } else {
            FUZZ_REQUIRE(!error.empty() && error.find('\n') == std::string::npos);
        }
    }
    fuzz::requireKernelUnchanged(before);
    return 0;
}
