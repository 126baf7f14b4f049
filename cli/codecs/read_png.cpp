// PNG input through libpng: grey (any depth) becomes 8-bit grey, palette images 8-bit palette,
// everything else 24-bit RGB. Alpha is dropped, 16-bit samples are scaled to 8 bits.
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
    std::string* error = nullptr;
    png_bytep* rows = nullptr;
    char message[200] = {};
};

void setTransforms(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) != 0)
        png_set_strip_alpha(png);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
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
    setTransforms(png, info);
    const int channels = png_get_channels(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    if (png_get_bit_depth(png, info) != 8 || (channels != 1 && channels != 3)) {
        *job->error = "unsupported PNG layout";
        return 0;
    }
    if (!initInputBitmap(job->bitmap, png_get_image_width(png, info),
                         png_get_image_height(png, info), channels == 1 ? 8 : 24, job->error))
        return 0;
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
    return 1;
}

int runJob(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return -1;
    return readRows(png, info, job);
}

} // namespace

bool readPng(std::FILE* stream, BitmapRecord* bitmap, std::string* error) {
    PngJob job;
    job.stream = stream;
    job.bitmap = bitmap;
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
