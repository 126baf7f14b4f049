// The tool's PNG writer, called in process through its PNG library: the sample layout picks
// the PNG's colour type, so RGBA keeps its alpha and the same 32 bits without a layout are CMYK.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "cli/codecs/codecs.h"
#include "cli/codecs/png/png_level.h"
#include "host/obrilk.h"
#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

TEST(PngWriter, TheSampleLayoutPicksTheColourType) {
    // RTLD_NOW makes an unresolved function fail here, where dlerror can name it; RTLD_LOCAL keeps
    // the library's symbols out of the global scope, so the entry is looked up through the handle.
    void* library = dlopen(EPS_BINARY_DIR "/lib/" EPS_PNG_CODECS_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto write = reinterpret_cast<CodecWritePngEntry>(dlsym(library, "codecWritePng"));
    ASSERT_NE(write, nullptr);

    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0};
    struct Case {
        int32_t layout;
        int colorType;
        std::vector<uint8_t> row;
    };
    // As CMYK each component is 255 less the ink and the black, held at 0: the second pixel 200,
    // 100, 50, 128 gives 255 - 200 - 128 = -73, so 0, then 27 and 77.
    const Case cases[] = {
        {BITMAP_LAYOUT_RGBA, PNG_COLOR_TYPE_RGB_ALPHA, pixels},
        {BITMAP_LAYOUT_UNSPECIFIED, PNG_COLOR_TYPE_RGB, {0, 0, 0, 0, 27, 77, 245, 235, 225}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 3, 1, 32), RC_OK);
        bitmap.sampleLayout = c.layout;
        // One row, so the 12 bytes go in at once; further rows would each have to start at a
        // multiple of rowStride.
        std::copy(pixels.begin(), pixels.end(), bitmap.pixels);
        const std::string path = dir.path("out.png");
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        char error[200] = {};
        EXPECT_EQ(write(&bitmap, stream, static_cast<int32_t>(PngLevel::Fast), error, sizeof error),
                  1)
            << error;
        // Closing flushes the stream, so it must come before readPng opens the file.
        std::fclose(stream);
        kernelFreeBitmap(&bitmap);

        const DecodedPng png = readPng(path);
        EXPECT_EQ(png.colorType, c.colorType);
        EXPECT_EQ(png.bitDepth, 8);
        ASSERT_EQ(png.rows.size(), 1u);
        EXPECT_EQ(png.rows[0], c.row);
    }
    // Unloaded last, because write points into the library.
    dlclose(library);
}

} // namespace
} // namespace clitest
