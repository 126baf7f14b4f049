// The tool's image readers (PNG, TIFF, PGM/PPM, told apart by their first bytes) on arbitrary
// file contents. A read either succeeds with an image the EPS writers take (8-bit grey or
// palette, 24-bit RGB, 32-bit CMYK or RGBA, top row first, a palette of at most 256 entries
// only at 8 bits, facts of 8 or more bits a sample) or fails with a one-line reason and no
// image; either way, once the bitmap is freed, the kernel holds what it held before.
#include <string>

#include "cli/image_reader.h"
#include "fuzz/fuzz_support.h"
#include "host/obrilk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file("image");
    file.assign(data, size);
    const fuzz::KernelState before = fuzz::captureKernel();

    BitmapRecord bitmap;
    ImageFacts facts{};
    std::string error;
    const bool read = readImage(file.path(), &bitmap, &facts, &error);
    if (read) {
        FUZZ_REQUIRE(error.empty());
        FUZZ_REQUIRE(bitmap.pixels != nullptr && bitmap.width > 0 && bitmap.height > 0);
        FUZZ_REQUIRE(bitmap.bitsPerPixel == 8 || bitmap.bitsPerPixel == 24 ||
                     bitmap.bitsPerPixel == 32);
        FUZZ_REQUIRE(kernelSampleLayoutOf(&bitmap) != BITMAP_LAYOUT_UNSPECIFIED);
        FUZZ_REQUIRE(facts.sampleBits == 0 || facts.sampleBits >= 8);
        FUZZ_REQUIRE(bitmap.paletteCount >= 0 && bitmap.paletteCount <= 256);
        FUZZ_REQUIRE(bitmap.bitsPerPixel == 8 || bitmap.paletteCount == 0);
        FUZZ_REQUIRE(bitmap.viewPerspective == VIEW_TOP_DOWN);
    } else {
        FUZZ_REQUIRE(!error.empty() && error.find('\n') == std::string::npos);
        FUZZ_REQUIRE(bitmap.pixels == nullptr);
    }
    kernelFreeBitmap(&bitmap);
    fuzz::requireKernelUnchanged(before);
    return 0;
}
