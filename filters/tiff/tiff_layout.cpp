// What a TIFF image is and how the filter delivers it.
#include "filters/tiff/tiff_layout.h"

#include "filters/common/image_record.h"

namespace {

// Colour maps hold 16-bit values, but some writers store 8-bit ones; like libtiff's own RGBA
// reader, a map without any value above 255 is taken as 8-bit.
bool colourMapIs16Bit(int32_t count, const uint16_t* red, const uint16_t* green,
                      const uint16_t* blue) {
    for (int32_t i = 0; i < count; ++i) {
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
            return true;
    }
    return false;
}

// Fills the palette from the file's colour map; the three arrays stay libtiff's and are not freed
// here. False, with the layout untouched, when the file has no map.
bool readColourMap(TIFF* tiff, TiffLayout* layout) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
        return false;
    // The caller has already limited the depth to 1, 2, 4 or 8 bits, so the count is at most 256
    // and fits the palette. With 4 bits it is 16, and a 16-bit value of 0x8000 is stored as 0x80.
    const int32_t count = 1 << layout->bitsPerSample;
    const int shift = colourMapIs16Bit(count, red, green, blue) ? 8 : 0;
    for (int32_t i = 0; i < count; ++i) {
        layout->palette[i] = PaletteEntry{static_cast<uint8_t>(blue[i] >> shift),
                                          static_cast<uint8_t>(green[i] >> shift),
                                          static_cast<uint8_t>(red[i] >> shift), 0};
    }
    layout->paletteCount = count;
    return true;
}

// Picks the scanline or widened path for the layouts delivered as they are; false for the
// rest, which go through the RGBA reader.
bool pickDirectPath(TIFF* tiff, TiffLayout* layout) {
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Scanline reading cannot handle tiles, and rows stored in another orientation would be
    // delivered in the wrong order. The RGBA reader takes both, since deliverRgba asks it for
    // top-left order.
    if (TIFFIsTiled(tiff) || orientation != ORIENTATION_TOPLEFT)
        return false;
    const uint16_t bits = layout->bitsPerSample;
    if (extraCount != 0) {
        // Grey or RGB of 8 bits and one alpha sample, read as stored.
        const bool alpha = extraCount == 1 && (extraTypes[0] == EXTRASAMPLE_UNASSALPHA ||
                                               extraTypes[0] == EXTRASAMPLE_ASSOCALPHA);
        // Only black-is-zero grey qualifies: deliverAlphaScanlines copies the grey value straight
        // into red, green and blue, so white-is-zero samples would come out as a negative.
        const bool grey =
            layout->photometric == PHOTOMETRIC_MINISBLACK && layout->samplesPerPixel == 2;
        const bool rgb = layout->photometric == PHOTOMETRIC_RGB && layout->samplesPerPixel == 4;
        if (!alpha || bits != 8 || planar != PLANARCONFIG_CONTIG || !(grey || rgb))
            return false;
        // The output depth is left to describeTiff, which knows whether the alpha is kept.
        layout->path = TiffPath::AlphaScanlines;
        layout->alpha = extraTypes[0] == EXTRASAMPLE_UNASSALPHA ? TiffAlpha::Straight
                                                                : TiffAlpha::Premultiplied;
        return true;
    }

    switch (layout->photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
        // With a single sample per pixel, contiguous and separate planes hold the same rows, so
        // planar is tested only for RGB and alpha layouts.
        if (layout->samplesPerPixel != 1)
            return false;
        const bool inverted = layout->photometric == PHOTOMETRIC_MINISWHITE;
        if (bits == 1 || bits == 4 || bits == 8) {
            layout->path = TiffPath::Scanlines;
            layout->outputBitsPerPixel = bits;
            layout->paletteCount = 1 << bits;
        } else if (bits == 2 || bits == 16) {
            // A 2-bit sample becomes an index from 0 to 3, hence 4 entries. A 16-bit one keeps its
            // high byte, so 0x1234 becomes index 0x12 out of 256.
            layout->path = TiffPath::Widened;
            layout->outputBitsPerPixel = 8;
            layout->paletteCount = bits == 2 ? 4 : 256;
        } else {
            return false;
        }
        // Inversion is left to the palette, because deliverScanlines passes the sample values on
        // without inverting them.
        greyPalette(layout->palette, layout->paletteCount, inverted);
        return true;
    }
    case PHOTOMETRIC_PALETTE:
        if (layout->samplesPerPixel != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
            return false;
        if (!readColourMap(tiff, layout))
            return false;
        layout->path = bits == 2 ? TiffPath::Widened : TiffPath::Scanlines;
        layout->outputBitsPerPixel = bits == 2 ? 8 : bits;
        return true;
    case PHOTOMETRIC_RGB:
        // In separate planes a scanline would hold one component only, not RGB triples.
        if (layout->samplesPerPixel != 3 || bits != 8 || planar != PLANARCONFIG_CONTIG)
            return false;
        layout->path = TiffPath::Scanlines;
        layout->outputBitsPerPixel = 24;
        return true;
    default:
        return false;
    }
}

} // namespace

// Expects a freshly constructed layout: the defaults for alpha, keepAlpha and paletteCount stand
// wherever no branch sets them. The path has to be picked before the depth, and the depth before
// the size check.
int32_t describeTiff(TIFF* tiff, bool transparent, TiffLayout* layout) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1)
        return RC_BAD_FORMAT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout->bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout->samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout->compression);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout->photometric) != 1) {
        // Missing in some old files: libtiff's RGBA reader guesses the same way.
        layout->photometric =
            layout->samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Refusing a codec that this libtiff was built without makes the probe fail too, instead of
    // only the later row reading.
    if (TIFFIsCODECConfigured(layout->compression) != 1)
        return RC_BAD_FORMAT;

    if (!pickDirectPath(tiff, layout)) {
        // libtiff writes its refusal message here and expects room for 1024 characters; the text
        // is dropped.
        char reason[1024];
        TIFFRGBAImage reader;
        if (TIFFRGBAImageOK(tiff, reason) != 1 || TIFFRGBAImageBegin(&reader, tiff, 0, reason) != 1)
            return RC_BAD_FORMAT;
        // The reader's own judgement of whether a sample is alpha.
        layout->alpha = reader.alpha != 0 ? TiffAlpha::Premultiplied : TiffAlpha::None;
        // The reader was begun only to learn about alpha; deliverRgba decodes later with a call of
        // its own.
        TIFFRGBAImageEnd(&reader);
        layout->path = TiffPath::RgbaFallback;
        layout->paletteCount = 0;
    }
    // For example, RGB with an alpha sample gives 32 bits when transparent is set. Otherwise it
    // gives 24, and putPixel composes each pixel over white.
    if (layout->alpha != TiffAlpha::None) {
        layout->keepAlpha = transparent;
        layout->outputBitsPerPixel = transparent ? 32 : 24;
    } else if (layout->path == TiffPath::RgbaFallback) {
        layout->outputBitsPerPixel = 24;
    }
    // The RGBA reader holds the whole image at 4 bytes a pixel; bound that too.
    const int32_t boundBits =
        layout->path == TiffPath::RgbaFallback || layout->outputBitsPerPixel == 32 ? 32 : 24;
    // Depths below 24 are bounded as 24, and an RGBA-reader image delivered at 24 bits is bounded
    // as 32. The signed width and height are stored only once this check has passed.
    const int32_t sizeResult = checkImageSize(width, height, boundBits);
    if (sizeResult != RC_OK)
        return sizeResult;
    layout->width = static_cast<int32_t>(width);
    layout->height = static_cast<int32_t>(height);
    return RC_OK;
}

// The name belongs to libtiff's codec entry or is a literal, so the caller must not free it.
const char* compressionName(uint16_t compression) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    return codec != nullptr && codec->name != nullptr ? codec->name : "Unknown";
}
