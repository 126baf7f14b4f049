// PNG input through libpng: grey (any depth) becomes 8-bit grey, palette images 8-bit palette,
// colour 24-bit RGB; every image with an alpha channel or a transparent colour becomes 32-bit
// RGBA, whose alpha the writers compose over white. 16-bit samples are scaled to 8 bits.
// Rows are decoded as they are asked for; an interlaced image, whose passes each cover the
// whole picture, is decoded whole when opened.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "cli/codecs/png_messages.h"
#include "cli/image_reader.h"
#include "host/obrilk.h"

namespace {

// libpng's state, kept outside the frames that libpng's error handler jumps over; those frames
// hold nothing with a destructor.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
};

bool anyTransparent(const uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        if (row[4 * size_t(x) + 3] != 0xFF)
            return true;
    }
    return false;
}

bool paletteIsGrey(png_structp png, png_infop info) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (colours[i].red != colours[i].green || colours[i].green != colours[i].blue)
            return false;
    }
    return true;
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

class PngRows : public ImageRows {
  public:
    explicit PngRows(std::FILE* stream) : stream_(stream) {}
    ~PngRows() override {
        end();
        kernelFreeBitmap(&held_);
        std::fclose(stream_);
    }

    // Reads the header (and, for an interlaced image, every row).
    bool open(std::string* error) {
        state_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, pngError<PngState>, pngWarning);
        state_.info = state_.png != nullptr ? png_create_info_struct(state_.png) : nullptr;
        if (state_.png == nullptr || state_.info == nullptr) {
            *error = "out of memory";
            return false;
        }
        return guarded(&PngRows::readHeader, nullptr, error) == 1;
    }

    bool next(uint8_t* row, std::string* error) override {
        if (row_ >= format_.height) {
            *error = "no more rows";
            return false;
        }
        if (held_.pixels != nullptr)
            std::memcpy(row, held_.pixels + size_t(row_) * size_t(held_.rowStride),
                        size_t(held_.rowStride));
        else if (guarded(&PngRows::readRow, row, error) != 1)
            return false;
        ++row_;
        if (format_.bitsPerPixel == 32 && facts_.transparency == 0 &&
            anyTransparent(row, format_.width))
            facts_.transparency = 1;
        return true;
    }

    bool restart(std::string* error) override {
        row_ = 0;
        if (held_.pixels != nullptr)
            return true;
        // libpng reads forward only: the file is read again from its start.
        const BitmapRecord first = format_;
        end();
        kernelResetBitmap(&format_);
        if (std::fseek(stream_, 0, SEEK_SET) != 0 || !open(error))
            return false;
        if (format_.width != first.width || format_.height != first.height ||
            format_.bitsPerPixel != first.bitsPerPixel ||
            format_.sampleLayout != first.sampleLayout ||
            format_.paletteCount != first.paletteCount ||
            std::memcmp(format_.palette, first.palette,
                        sizeof(PaletteEntry) * size_t(first.paletteCount)) != 0) {
            *error = "the file changed while it was read";
            return false;
        }
        return true;
    }

  private:
    using Step = int (PngRows::*)(uint8_t* row, std::string* error);

    // Runs step with libpng's error handler set to come back here: 1, 0 with error set by the
    // step, or -1 with libpng's message.
    int guarded(Step step, uint8_t* row, std::string* error) {
        const int result = jumpPoint(step, row, error);
        if (result < 0)
            *error = std::string("PNG: ") + state_.message;
        return result;
    }
    int jumpPoint(Step step, uint8_t* row, std::string* error) {
        if (setjmp(png_jmpbuf(state_.png)))
            return -1;
        return (this->*step)(row, error);
    }

    void setTransforms(png_structp png, png_infop info) {
        const int colorType = png_get_color_type(png, info);
        if (png_get_bit_depth(png, info) == 16) {
            png_set_scale_16(png);
            facts_.sampleBits = 16;
        }
        if ((colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
            png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            // Palette, grey and transparent colours all become red, green, blue and alpha.
            png_set_expand(png);
            png_set_gray_to_rgb(png);
            greyType_ = (colorType & PNG_COLOR_MASK_COLOR) == 0 ||
                        (colorType == PNG_COLOR_TYPE_PALETTE && paletteIsGrey(png, info));
        } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_packing(png);
        } else if (colorType == PNG_COLOR_TYPE_GRAY) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        passes_ = png_set_interlace_handling(png);
        png_read_update_info(png, info);
    }

    int readHeader(uint8_t*, std::string* error) {
        png_structp png = state_.png;
        png_infop info = state_.info;
        png_init_io(png, stream_);
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_read_info(png, info);
        setTransforms(png, info);
        const int channels = png_get_channels(png, info);
        const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
        if (png_get_bit_depth(png, info) != 8 ||
            (channels != 1 && channels != 3 && channels != 4)) {
            *error = "unsupported PNG layout";
            return 0;
        }
        format_.storage = BITMAP_STORAGE_NONE;
        if (!initInputBitmap(&format_, png_get_image_width(png, info),
                             png_get_image_height(png, info), 8 * channels, error))
            return 0;
        if (channels == 4)
            format_.sampleLayout = BITMAP_LAYOUT_RGBA;
        if (indexed && !copyPalette(png, info, &format_)) {
            *error = "PNG palette missing or invalid";
            return 0;
        }
        return passes_ > 1 ? readWhole(error) : 1;
    }

    // Every pass of an interlaced image into a bitmap that holds the picture.
    int readWhole(std::string* error) {
        held_ = format_;
        held_.pixels = nullptr;
        if (kernelAllocateRows(&held_) != RC_OK) {
            *error = "cannot hold the interlaced image in memory";
            return 0;
        }
        for (int pass = 0; pass < passes_; ++pass) {
            for (int32_t y = 0; y < held_.height; ++y)
                png_read_row(state_.png, held_.pixels + size_t(y) * size_t(held_.rowStride),
                             nullptr);
        }
        return 1;
    }

    int readRow(uint8_t* row, std::string*) {
        png_read_row(state_.png, row, nullptr);
        return 1;
    }

    void end() {
        png_destroy_read_struct(&state_.png, state_.info != nullptr ? &state_.info : nullptr,
                                nullptr);
        state_.png = nullptr;
        state_.info = nullptr;
    }

    std::FILE* stream_;
    PngState state_;
    int passes_ = 1;
    int32_t row_ = 0;
    BitmapRecord held_{}; // an interlaced image's rows; no storage otherwise
};

} // namespace

std::unique_ptr<ImageRows> openPngRows(std::FILE* stream, std::string* error) {
    return openStreamRows<PngRows>(stream, error);
}
