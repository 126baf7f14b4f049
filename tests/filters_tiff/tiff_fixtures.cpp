// TIFF files written by the test through libtiff, and libtiff's RGBA decoding as reference.
#include "tests/filters_tiff/tiff_fixtures.h"

#include <algorithm>
#include <memory>

namespace siblingtest {

namespace {

// Lets unique_ptr close the file on every return path. For a file opened for writing, TIFFClose
// also flushes pending data and writes the directory, so the file can be read back only after
// writeTiff has returned.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Sample s of pixel (x, y): a pattern that uses every level of small depths and varied low
// bits of 16-bit ones.
uint32_t sampleValue(uint32_t x, uint32_t y, uint32_t s, uint16_t bits) {
    const uint32_t levels = bits >= 16 ? 65536u : 1u << bits;
    // Multiplying by 257 spreads a byte over 0..65535, and the second term varies the low bits: x
    // = 1, y = 1, s = 0 gives 26 * 257 + 1 = 6683. Sums above 65535 wrap when packRow narrows
    // them.
    if (bits == 16)
        return ((x * 9 + y * 17 + s * 83) & 255u) * 257u + (x * y) % 251u;
    return (x * 5 + y * 11 + s * 29 + (x * y) % 7) % levels;
}

// One row of samples 0..count-1 of each pixel, packed at the layout's depth.
std::vector<uint8_t> packRow(const TiffSpec& spec, uint32_t y, uint32_t firstSample,
                             uint32_t sampleCount, uint32_t width) {
    const uint32_t bits = spec.bitsPerSample;
    // Rounded up to whole bytes: 37 one-bit pixels take 5 bytes, with the last 3 bits left zero.
    // The zero fill matters, because depths below 8 are ORed in.
    std::vector<uint8_t> row((size_t(width) * sampleCount * bits + 7) / 8);
    size_t bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t s = firstSample; s < firstSample + sampleCount; ++s) {
            uint32_t value = sampleValue(x, y, s, spec.bitsPerSample);
            // s is the sample's index within the pixel even when a single plane is packed, so the
            // alpha test also holds for separate planes. Pixel (8, 1) gets 248 + 7 = 255, fully
            // opaque.
            if (spec.alpha && s == spec.samplesPerPixel - 1u)
                value = (x * 31 + y * 7) % 256;
            if (bits == 16) {
                // Samples go in as host-order words, which is how libtiff takes 16-bit data from
                // its caller.
                auto* samples = reinterpret_cast<uint16_t*>(row.data());
                samples[bit / 16] = static_cast<uint16_t>(value);
            } else if (bits == 8) {
                row[bit / 8] = static_cast<uint8_t>(value);
            } else {
                // The leftmost pixel takes the highest bits: at 2 bits, the second sample of a
                // byte is shifted by 8 - 2 - 2 = 4. The depth must divide 8, or a sample would
                // straddle two bytes.
                row[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
            }
            bit += bits;
        }
    }
    return row;
}

void setColourMap(TIFF* tiff, const TiffSpec& spec) {
    // libtiff derives the length of the three arrays from the bits per sample already set on the
    // file, so that tag must come before the colour map.
    const uint32_t count = 1u << spec.bitsPerSample;
    std::vector<uint16_t> red(count), green(count), blue(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t r = static_cast<uint16_t>((i * 37 + 11) % 256);
        const uint16_t g = static_cast<uint16_t>((i * 91 + 3) % 256);
        // The unsigned subtraction may wrap, but 256 divides 2^32, so the remainder stays right: i
        // = 20 gives -5, hence 251.
        const uint16_t b = static_cast<uint16_t>((255 - i * 13) % 256);
        const uint16_t scale = spec.eightBitColourMap ? 1 : 257;
        red[i] = static_cast<uint16_t>(r * scale);
        green[i] = static_cast<uint16_t>(g * scale);
        blue[i] = static_cast<uint16_t>(b * scale);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

// Packs all samples of a pixel together and writes plane 0 only, so the layout must be contiguous.
bool writeTiles(TIFF* tiff, const TiffSpec& spec) {
    constexpr uint32_t kTile = 16;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    // The size depends on the tile dimensions just set as well as on the depth and sample count
    // set by writeTiff.
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    const size_t rowBytes = (size_t(kTile) * spec.samplesPerPixel * spec.bitsPerSample + 7) / 8;
    for (uint32_t ty = 0; ty < spec.height; ty += kTile) {
        for (uint32_t tx = 0; tx < spec.width; tx += kTile) {
            // Clears what the previous tile left, since rows below the image are not filled in the
            // bottom tiles.
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t y = 0; y < kTile && ty + y < spec.height; ++y) {
                // The extra tile of width keeps the copy inside the row at the right edge: at
                // width 37 the last tile starts at 32 and reads pixels 32 to 47.
                const std::vector<uint8_t> full =
                    packRow(spec, ty + y, 0, spec.samplesPerPixel, spec.width + kTile);
                const size_t start = size_t(tx) * spec.samplesPerPixel * spec.bitsPerSample / 8;
                std::copy_n(full.begin() + static_cast<std::ptrdiff_t>(start), rowBytes,
                            tile.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
            }
            if (TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) < 0)
                return false;
        }
    }
    return true;
}

} // namespace

bool writeTiff(const std::string& path, const TiffSpec& spec) {
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
    if (tiff == nullptr)
        return false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(t, TIFFTAG_ORIENTATION, spec.orientation);
    if (spec.alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (spec.photometric == PHOTOMETRIC_PALETTE)
        setColourMap(t, spec);
    // These tags belong to the JPEG codec and are known to libtiff only once the compression has
    // been set.
    if (spec.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        // Makes libtiff accept RGB rows and convert them to YCbCr itself, so packRow needs no
        // colour conversion.
        if (spec.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (spec.tiled)
        return writeTiles(t, spec);

    // JPEG needs strips of a multiple of 16 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.compression == COMPRESSION_JPEG ? 16u : 5u);
    const bool separate = spec.planar == PLANARCONFIG_SEPARATE;
    const uint16_t planes = separate ? spec.samplesPerPixel : 1;
    for (uint16_t plane = 0; plane < planes; ++plane) {
        // Rows go top to bottom, one whole plane after another, because compressed strips can only
        // be written sequentially.
        for (uint32_t y = 0; y < spec.height; ++y) {
            std::vector<uint8_t> row = separate
                                           ? packRow(spec, y, plane, 1, spec.width)
                                           : packRow(spec, y, 0, spec.samplesPerPixel, spec.width);
            if (TIFFWriteScanline(t, row.data(), y, plane) != 1)
                return false;
        }
    }
    return true;
}

// Recomputes the pattern instead of reading a file, so it matches what a lossless file decodes to,
// whether tiled or in strips.
std::vector<uint8_t> storedSamples(const TiffSpec& spec) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < spec.height; ++y) {
        const std::vector<uint8_t> row = packRow(spec, y, 0, spec.samplesPerPixel, spec.width);
        samples.insert(samples.end(), row.begin(), row.end());
    }
    return samples;
}

// The image is changed only after a successful decode; on failure it keeps its former contents.
bool decodeWithLibtiff(const std::string& path, RgbImage* image) {
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    if (tiff == nullptr)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t(width) * height);
    // The orientation is explicit because libtiff's plain RGBA call puts the bottom row first. The
    // final 1 makes it stop at the first decoding error instead of returning a partial raster.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                  1) != 1)
        return false;
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->rgb.clear();
    // The reader's colours are premultiplied by alpha: on white, each gains what alpha leaves
    // uncovered. Where there is no alpha, it is 255 and nothing changes.
    for (uint32_t pixel : raster) {
        // A premultiplied component of 100 at alpha 128 becomes 100 + 127 = 227, and a fully
        // transparent pixel becomes white.
        const uint32_t uncovered = 255 - TIFFGetA(pixel);
        for (const uint32_t component : {TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel)})
            image->rgb.push_back(static_cast<uint8_t>(std::min(255u, component + uncovered)));
    }
    return true;
}

} // namespace siblingtest
