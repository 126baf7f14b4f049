// TIFF input through libtiff (first image of the file), a row at a time: 8-bit grey, 8-bit
// palette and 8-bit CMYK strips are read as they are; every other layout goes through libtiff's
// RGBA reader to 24-bit RGB, alpha composed over white. The file is read, never mapped.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "cli/codecs/tiff_support.h"
#include "cli/image_reader.h"
#include "host/obrilk.h"

namespace {

bool readColourMap(TIFF* tiff, BitmapRecord* bitmap, std::string* error) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) {
        *error = tiffFailure("palette image without a colour map");
        return false;
    }
    // Some writers store 8-bit values in the 16-bit map; libtiff's own reader tells them apart
    // the same way.
    bool eightBit = true;
    for (int i = 0; i < 256; ++i)
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const auto level = [eightBit](uint16_t v) {
        return static_cast<uint8_t>(eightBit ? v : (v * 255L) / 65535L);
    };
    PaletteEntry entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = PaletteEntry{level(blue[i]), level(green[i]), level(red[i]), 0};
    (void)kernelSetPalette(bitmap, entries, 256);
    return true;
}

// Rows of the band that libtiff's RGBA reader decodes at a time: whole strips or tiles, so that
// each is decoded once, and at least kBandBytes of pixels when they are shorter than that.
constexpr int64_t kBandBytes = int64_t{4} << 20;

int64_t bandRows(TIFF* tiff, int64_t width, int64_t height) {
    uint32_t unit = 0;
    if (TIFFIsTiled(tiff) != 0)
        (void)TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        (void)TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    const int64_t rows = std::clamp<int64_t>(unit, 1, std::max<int64_t>(height, 1));
    // Divided in turn: the product of two header fields can overflow.
    const int64_t units =
        std::max<int64_t>(1, kBandBytes / (std::max<int64_t>(width, 1) * 4) / rows);
    return std::min(rows * units, std::max<int64_t>(height, 1));
}

// Whether one band of libtiff's RGBA pixels fits the bitmap's memory limit; false with the
// sizes otherwise.
bool bandFits(int64_t width, int64_t height, int64_t rows, std::string* error) {
    // Header sizes multiplied can pass 64 bits: counted in doubles, which are exact well past the
    // limit.
    const double needed = static_cast<double>(width) * static_cast<double>(rows) * 4;
    if (needed <= static_cast<double>(kMaxImageBytes))
        return true;
    *error = "TIFF: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels in bands of " + std::to_string(rows) + " rows need " + mebibytes(needed) +
             " to read, more than the limit of " + mebibytes(static_cast<double>(kMaxImageBytes));
    return false;
}

// Whether the file's rows run bottom-up against the top-left order asked for, so that each
// band lands, turned by libtiff within itself, at the other end of the picture.
bool bandsFlip(const TIFFRGBAImage& image) {
    switch (image.orientation) {
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
        return true;
    default:
        return false;
    }
}

// libtiff's RGBA reader gives colours multiplied by their alpha, so white shows through by
// adding what alpha leaves out.
uint8_t premultipliedOverWhite(uint32_t component, uint32_t alpha) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, component + 255 - alpha));
}

// Ends libtiff's RGBA reading state on every path.
struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// The first image of a TIFF file, a row at a time. 8-bit grey, palette and CMYK strips are read
// a scanline at a time as they are; every other layout a band of libtiff's RGBA rows at a time
// (bandRows), so that whatever size the header claims only a band is held, and a file whose
// data ends early stops there.
class TiffRows : public ImageRows {
  public:
    explicit TiffRows(std::string path) : path_(std::move(path)) {}

    bool open(std::string* error) {
        startTiffMessages();
        // "m": read, never mapped, so that a file cut short while it is read gives an error and
        // not SIGBUS.
        tiff_.reset(TIFFOpen(path_.c_str(), "rm"));
        if (tiff_ == nullptr) {
            *error = tiffFailure("cannot open");
            return false;
        }
        TIFF* tiff = tiff_.get();
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t samples = 1;
        uint16_t bits = 1;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        uint16_t inkSet = INKSET_CMYK;
        uint16_t extraSamples = 0;
        uint16_t* extraKinds = nullptr;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds);
        if (bits > 8)
            facts_.sampleBits = bits;

        const bool strips8 = TIFFIsTiled(tiff) == 0 && bits == 8 && planar == PLANARCONFIG_CONTIG;
        const bool grey =
            strips8 && samples == 1 &&
            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
        const bool palette = strips8 && samples == 1 && photometric == PHOTOMETRIC_PALETTE;
        // Four inks and nothing else; with an alpha sample it goes through the RGBA reader.
        const bool cmyk = strips8 && samples == 4 && extraSamples == 0 &&
                          photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK;
        scanlines_ = grey || palette || cmyk;
        minIsWhite_ = grey && photometric == PHOTOMETRIC_MINISWHITE;
        format_.storage = BITMAP_STORAGE_NONE;
        if (!initInputBitmap(&format_, width, height,
                             scanlines_ && !cmyk ? 8
                             : cmyk              ? 32
                                                 : 24,
                             error))
            return false;
        if (cmyk)
            format_.sampleLayout = BITMAP_LAYOUT_CMYK;
        if (palette)
            return readColourMap(tiff, &format_, error);
        return scanlines_ || beginRgba(error);
    }

    bool next(uint8_t* row, std::string* error) override {
        if (row_ >= format_.height) {
            *error = "no more rows";
            return false;
        }
        // Another user of libtiff (the preview writer) may have put its handlers in place.
        startTiffMessages();
        if (!(scanlines_ ? nextScanline(row, error) : nextRgbaRow(row, error)))
            return false;
        ++row_;
        return true;
    }

    bool restart(std::string*) override {
        // Strips and tiles are found through the file's tables, so any row can be read again.
        row_ = 0;
        return true;
    }

  private:
    bool nextScanline(uint8_t* row, std::string* error) {
        if (TIFFReadScanline(tiff_.get(), row, static_cast<uint32_t>(row_), 0) != 1) {
            *error = tiffFailure("cannot read the image data");
            return false;
        }
        if (minIsWhite_) {
            for (int32_t x = 0; x < format_.width; ++x)
                row[x] = static_cast<uint8_t>(255 - row[x]);
        }
        return true;
    }

    bool beginRgba(std::string* error) {
        char reason[1024] = {};
        TIFF* tiff = tiff_.get();
        // Stopping at the first strip or tile libtiff cannot decode: without that it goes on and
        // leaves the rest of the band blank, and a file whose data is unreadable reads as white.
        if (TIFFRGBAImageOK(tiff, reason) != 1 ||
            TIFFRGBAImageBegin(&image_, tiff, 1, reason) != 1) {
            *error = std::string("TIFF: ") + reason;
            return false;
        }
        rgba_.reset(&image_);
        image_.req_orientation = ORIENTATION_TOPLEFT;
        flip_ = bandsFlip(image_);
        bandRows_ = bandRows(tiff, format_.width, format_.height);
        return bandFits(format_.width, format_.height, bandRows_, error);
    }

    // Decodes band `index` (file rows from index * bandRows_ on) unless it is the one held.
    bool loadBand(int64_t index, std::string* error) {
        if (index == bandIndex_)
            return true;
        bandIndex_ = -1;
        // Taken at the first row, so that a picture opened and never read costs no band.
        if (band_ == nullptr)
            band_.reset(new (std::nothrow) uint32_t[size_t(format_.width) * size_t(bandRows_)]);
        if (band_ == nullptr) {
            *error = "out of memory";
            return false;
        }
        const int64_t first = index * bandRows_;
        image_.row_offset = static_cast<int>(first);
        image_.col_offset = 0;
        if (TIFFRGBAImageGet(&image_, band_.get(), static_cast<uint32_t>(format_.width),
                             static_cast<uint32_t>(bandCount(index))) != 1) {
            *error = tiffFailure("cannot read the image data");
            return false;
        }
        bandIndex_ = index;
        return true;
    }

    int64_t bandCount(int64_t index) const {
        return std::min(bandRows_, format_.height - index * bandRows_);
    }

    // A band, turned by libtiff within itself, lands at the other end of the picture when the
    // file's rows run bottom-up.
    bool nextRgbaRow(uint8_t* row, std::string* error) {
        const int64_t height = format_.height;
        const int64_t index = (flip_ ? height - 1 - row_ : row_) / bandRows_;
        if (!loadBand(index, error))
            return false;
        const int64_t top =
            flip_ ? height - index * bandRows_ - bandCount(index) : index * bandRows_;
        const uint32_t* in = band_.get() + size_t(row_ - top) * size_t(format_.width);
        for (int32_t x = 0; x < format_.width; ++x) {
            const uint32_t alpha = TIFFGetA(in[x]);
            if (alpha != 255)
                facts_.transparency = 1;
            row[3 * x] = premultipliedOverWhite(TIFFGetR(in[x]), alpha);
            row[3 * x + 1] = premultipliedOverWhite(TIFFGetG(in[x]), alpha);
            row[3 * x + 2] = premultipliedOverWhite(TIFFGetB(in[x]), alpha);
        }
        return true;
    }

    std::string path_;
    // Declared first, so released last: the RGBA state reads through the handle.
    std::unique_ptr<TIFF, TiffCloser> tiff_;
    TIFFRGBAImage image_{};
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> rgba_;
    bool scanlines_ = false;
    bool minIsWhite_ = false;
    bool flip_ = false;
    std::unique_ptr<uint32_t[]> band_;
    int64_t bandRows_ = 1;
    int64_t bandIndex_ = -1;
    int32_t row_ = 0;
};

} // namespace

std::unique_ptr<ImageRows> openTiffRows(const std::string& path, std::string* error) {
    std::unique_ptr<TiffRows> rows(new (std::nothrow) TiffRows(path));
    if (rows == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    if (!rows->open(error))
        return nullptr;
    return rows;
}
