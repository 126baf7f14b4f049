// PNG input through libpng: grey (any depth) becomes 8-bit grey, palette images 8-bit palette,
// colour 24-bit RGB; every image with an alpha channel or a transparent colour becomes 32-bit
// RGBA, whose alpha the writers compose over white. 16-bit samples are scaled to 8 bits.
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "cli/codecs/png_messages.h"
#include "cli/image_reader.h"
#include "host/obrilk.h"

namespace {

// What the libpng calls need, kept outside the frames that libpng's error handler jumps over;
// those frames hold nothing with a destructor.
struct PngJob {
    std::FILE* stream = nullptr;
    BitmapRecord* bitmap = nullptr;
    ImageFacts* facts = nullptr;
    std::string* error = nullptr;
    png_bytep* rows = nullptr;
    char message[200] = {};
};

void setTransforms(png_structp png, png_infop info, ImageFacts* facts) {
    const int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) {
        png_set_scale_16(png);
        facts->sampleBits = 16;
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        // Palette, grey and transparent colours all become red, green, blue and alpha.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
    } else if (colorType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

bool anyTransparent(const BitmapRecord& bitmap) {
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.pixels + size_t(y) * size_t(bitmap.rowStride);
        for (int32_t x = 0; x < bitmap.width; ++x) {
            if (row[4 * size_t(x) + 3] != 0xFF)
                return true;
        }
    }
    return false;
}

bool copyPalette(png_structp png, png_infop info, BitmapRecord* bitmap) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == 0 || count <= 0 || count > 256)
        return false;
    PaletteEntry entries[256] = {};
    for (int i = 0; i < count; ++i)
        entries[i] = PaletteEntry{colours[i].blue, colours[i].green, colours[i].red, 0};
    return kernelSetPalette(bitmap, entries, count) == RC_OK;
}

// 1 on success, 0 with job->error set, or a jump back into runJob on a libpng error.
int readRows(png_structp png, png_infop info, PngJob* job) {
    png_init_io(png, job->stream);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    setTransforms(png, info, job->facts);
    const int channels = png_get_channels(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    if (png_get_bit_depth(png, info) != 8 || (channels != 1 && channels != 3 && channels != 4)) {
        *job->error = "unsupported PNG layout";
        return 0;
    }
    if (!initInputBitmap(job->bitmap, png_get_image_width(png, info),
                         png_get_image_height(png, info), 8 * channels, job->error))
        return 0;
    if (channels == 4)
        job->bitmap->sampleLayout = BITMAP_LAYOUT_RGBA;
    if (indexed && !copyPalette(png, info, job->bitmap)) {
        *job->error = "PNG palette missing or invalid";
        return 0;
    }
    BitmapRecord& bitmap = *job->bitmap;
    job->rows = static_cast<png_bytep*>(
        std::calloc(static_cast<size_t>(bitmap.height) + 1, sizeof(png_bytep)));
    if (job->rows == nullptr) {
        *job->error = "out of memory";
        return 0;
    }
    for (int32_t y = 0; y < bitmap.height; ++y)
        job->rows[y] = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride;
    png_read_image(png, job->rows);
    if (channels == 4)
        job->facts->transparency = anyTransparent(bitmap) ? 1 : 0;
    return 1;
}

int runJob(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return -1;
    return readRows(png, info, job);
}

} // namespace

bool readPng(std::FILE* stream, BitmapRecord* bitmap, ImageFacts* facts, std::string* error) {
    PngJob job;
    job.stream = stream;
    job.bitmap = bitmap;
    job.facts = facts;
    job.error = error;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngError<PngJob>, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    const int result = runJob(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(job.rows);
    if (result < 0)
        *error = std::string("PNG: ") + job.message;
    return result == 1;
}
