// PNG output through libpng. Indexed bitmaps keep their depth and exactly their palette;
// bitmaps without a palette become grey PNGs of the same depth; RGBA stays 8-bit RGBA; other
// colour becomes 8-bit RGB.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "cli/codecs/png_messages.h"
#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

// Everything the libpng calls need, prepared before the error jump point: nothing with a
// destructor lives in the frames that libpng's error handler jumps over.
struct PngJob {
    const BitmapRecord* bitmap = nullptr;
    std::FILE* stream = nullptr;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    png_color palette[256] = {};
    int paletteCount = 0;
    uint8_t* rowBuffer = nullptr;
    char message[200] = {};
};

void writeRows(png_structp png, png_infop info, PngJob* job) {
    const BitmapRecord& bitmap = *job->bitmap;
    png_init_io(png, job->stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
                 static_cast<png_uint_32>(bitmap.height), job->bitDepth, job->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, job->palette, job->paletteCount);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(kernelRowBytes(bitmap.width, bitmap.bitsPerPixel));
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (job->colorType == PNG_COLOR_TYPE_RGB)
            rgbRow(bitmap, y, job->rowBuffer);
        else if (job->colorType == PNG_COLOR_TYPE_RGB_ALPHA)
            rgbaRow(bitmap, y, job->rowBuffer);
        else
            std::memcpy(job->rowBuffer, displayRow(bitmap, y), rowBytes);
        png_write_row(png, job->rowBuffer);
    }
    png_write_end(png, info);
}

bool runJob(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    writeRows(png, info, job);
    return true;
}

// The palette as the bitmap holds it; extended with black only when pixels use indices past
// its end, which a PNG palette must cover.
void preparePalette(const BitmapRecord& bitmap, PngJob& job) {
    const int limit = 1 << bitmap.bitsPerPixel;
    uint32_t highest = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = displayRow(bitmap, y);
        if (bitmap.bitsPerPixel == 8 && bitmap.width > 0) {
            highest = std::max<uint32_t>(highest, *std::max_element(row, row + bitmap.width));
            continue;
        }
        for (int32_t x = 0; x < bitmap.width; ++x)
            highest = std::max(highest, pixelIndex(row, bitmap.bitsPerPixel, x));
    }
    job.paletteCount =
        std::min(limit, std::max(bitmap.paletteCount, static_cast<int>(highest) + 1));
    for (int i = 0; i < job.paletteCount; ++i) {
        if (i < bitmap.paletteCount) {
            job.palette[i].red = bitmap.palette[i].red;
            job.palette[i].green = bitmap.palette[i].green;
            job.palette[i].blue = bitmap.palette[i].blue;
        }
    }
}

} // namespace

bool writePng(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    if (bitmap.width == 0 || bitmap.height == 0) {
        *error = "a PNG cannot hold an image of width or height 0";
        return false;
    }
    PngJob job;
    job.bitmap = &bitmap;
    job.stream = stream;
    const int32_t layout = kernelSampleLayoutOf(&bitmap);
    if (layout == BITMAP_LAYOUT_GREY || layout == BITMAP_LAYOUT_PALETTE) {
        job.bitDepth = bitmap.bitsPerPixel;
        job.colorType =
            layout == BITMAP_LAYOUT_PALETTE ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
        if (job.colorType == PNG_COLOR_TYPE_PALETTE)
            preparePalette(bitmap, job);
    } else if (layout == BITMAP_LAYOUT_RGBA) {
        job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(bitmap.width) * 4 + 4);
    job.rowBuffer = rowBuffer.data();

    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, pngError<PngJob>, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    const bool written = runJob(png, info, &job);
    png_destroy_write_struct(&png, &info);
    if (!written)
        *error = std::string("PNG: ") + job.message;
    return written;
}
