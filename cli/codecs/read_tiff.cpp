// TIFF input through libtiff (first image of the file): 8-bit grey, 8-bit palette and 8-bit
// CMYK strips are read as they are; every other layout goes through libtiff's RGBA reader to
// 24-bit RGB, alpha composed over white. The file is read, never mapped.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "cli/codecs/tiff_support.h"
#include "cli/image_reader.h"
#include "host/obrilk.h"

namespace {

bool readByteStrips(TIFF* tiff, BitmapRecord* bitmap, bool minIsWhite, std::string* error) {
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = bitmap->pixels + static_cast<size_t>(y) * bitmap->rowStride;
        if (TIFFReadScanline(tiff, row, static_cast<uint32_t>(y), 0) != 1) {
            *error = tiffFailure("cannot read the image data");
            return false;
        }
        if (minIsWhite) {
            for (int32_t x = 0; x < bitmap->width; ++x)
                row[x] = static_cast<uint8_t>(255 - row[x]);
        }
    }
    return true;
}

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

// libtiff's RGBA reader gives colours multiplied by their alpha, so white shows through by
// adding what alpha leaves out.
uint8_t premultipliedOverWhite(uint32_t component, uint32_t alpha) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, component + 255 - alpha));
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

// Whether the 24-bit picture and one band of libtiff's RGBA pixels fit the bitmap's memory
// limit together; false with the sizes otherwise.
bool rgbaFits(TIFF* tiff, int64_t width, int64_t height, std::string* error) {
    const int64_t rows = bandRows(tiff, width, height);
    // Header sizes multiplied can pass 64 bits: counted in doubles, which are exact well past the
    // limit.
    const double needed =
        static_cast<double>((width * 3 + 3) / 4 * 4) * static_cast<double>(height) +
        static_cast<double>(width) * static_cast<double>(rows) * 4;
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

// Ends libtiff's RGBA reading state on every path.
struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Composes a band of libtiff's RGBA rows into the bitmap's RGB rows from row `top` on.
void composeBand(const uint32_t* band, int32_t rows, int32_t top, BitmapRecord* bitmap,
                 ImageFacts* facts) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = bitmap->pixels + static_cast<size_t>(top + y) * bitmap->rowStride;
        const uint32_t* in = band + static_cast<size_t>(y) * bitmap->width;
        for (int32_t x = 0; x < bitmap->width; ++x) {
            const uint32_t alpha = TIFFGetA(in[x]);
            if (alpha != 255)
                facts->transparency = 1;
            row[3 * x] = premultipliedOverWhite(TIFFGetR(in[x]), alpha);
            row[3 * x + 1] = premultipliedOverWhite(TIFFGetG(in[x]), alpha);
            row[3 * x + 2] = premultipliedOverWhite(TIFFGetB(in[x]), alpha);
        }
    }
}

// Through libtiff's RGBA reader a band of rows at a time (bandRows, rgbaFits), so that beside
// the bitmap only one band is held whatever size the header claims, and a file whose data ends
// early stops there.
bool readRgba(TIFF* tiff, BitmapRecord* bitmap, ImageFacts* facts, std::string* error) {
    char reason[1024] = {};
    TIFFRGBAImage image;
    // Stopping at the first strip or tile libtiff cannot decode: without that it goes on and
    // leaves the rest of the band blank, and a file whose data is unreadable reads as white.
    if (TIFFRGBAImageOK(tiff, reason) != 1 || TIFFRGBAImageBegin(&image, tiff, 1, reason) != 1) {
        *error = std::string("TIFF: ") + reason;
        return false;
    }
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> ending(&image);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const int64_t width = bitmap->width;
    const int64_t height = bitmap->height;
    const int64_t rows = bandRows(tiff, width, height);
    std::unique_ptr<uint32_t[]> band(new (std::nothrow)
                                         uint32_t[std::max<int64_t>(width * rows, 1)]);
    if (band == nullptr) {
        *error = "out of memory";
        return false;
    }
    const bool flip = bandsFlip(image);
    for (int64_t first = 0; first < height; first += rows) {
        const int64_t count = std::min(rows, height - first);
        image.row_offset = static_cast<int>(first);
        image.col_offset = 0;
        if (TIFFRGBAImageGet(&image, band.get(), static_cast<uint32_t>(width),
                             static_cast<uint32_t>(count)) != 1) {
            *error = tiffFailure("cannot read the image data");
            return false;
        }
        composeBand(band.get(), static_cast<int32_t>(count),
                    static_cast<int32_t>(flip ? height - first - count : first), bitmap, facts);
    }
    return true;
}

} // namespace

bool readTiff(const std::string& path, BitmapRecord* bitmap, ImageFacts* facts,
              std::string* error) {
    startTiffMessages();
    // "m": read, never mapped, so that a file cut short while it is read gives an error and
    // not SIGBUS.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "rm"));
    if (tiff == nullptr) {
        *error = tiffFailure("cannot open");
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t inkSet = INKSET_CMYK;
    uint16_t extraSamples = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds);
    if (bits > 8)
        facts->sampleBits = bits;

    const bool strips8 = TIFFIsTiled(tiff.get()) == 0 && bits == 8 && planar == PLANARCONFIG_CONTIG;
    const bool grey =
        strips8 && samples == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const bool palette = strips8 && samples == 1 && photometric == PHOTOMETRIC_PALETTE;
    // Four inks and nothing else; with an alpha sample it goes through the RGBA reader.
    const bool cmyk = strips8 && samples == 4 && extraSamples == 0 &&
                      photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK;
    if (!grey && !palette && !cmyk && !rgbaFits(tiff.get(), width, height, error))
        return false;
    if (!initInputBitmap(bitmap, width, height, grey || palette ? 8 : cmyk ? 32 : 24, error))
        return false;
    if (grey)
        return readByteStrips(tiff.get(), bitmap, photometric == PHOTOMETRIC_MINISWHITE, error);
    if (palette)
        return readColourMap(tiff.get(), bitmap, error) &&
               readByteStrips(tiff.get(), bitmap, false, error);
    if (cmyk) {
        bitmap->sampleLayout = BITMAP_LAYOUT_CMYK;
        return readByteStrips(tiff.get(), bitmap, false, error);
    }
    return readRgba(tiff.get(), bitmap, facts, error);
}

// The whole picture is decoded first: libtiff's RGBA reader works in bands whose rows may come
// bottom-up, and a held TIFF is read once however many passes the save makes.
std::unique_ptr<ImageRows> openTiffRows(const std::string& path, std::string* error) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    ImageFacts facts{8, 0};
    if (!readTiff(path, &bitmap, &facts, error)) {
        kernelFreeBitmap(&bitmap);
        return nullptr;
    }
    return heldRows(&bitmap, facts);
}
