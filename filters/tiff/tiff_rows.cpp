// Delivering a TIFF image row by row through the block's row callback.
#include "filters/tiff/tiff_rows.h"

#include <algorithm>

#include "filters/common/kernel_buffer.h"
#include "filters/common/row_delivery.h"
#include "host/pixel_colours.h"

namespace {

// One pixel of red, green, blue and alpha as the file holds it (premultiplied or not) into out:
// 4 bytes of straight RGBA when the alpha is kept, else 3 bytes of RGB composed over white.
void putPixel(const TiffLayout& layout, const uint8_t colour[3], uint8_t alpha, uint8_t* out) {
    const bool premultiplied = layout.alpha == TiffAlpha::Premultiplied;
    for (int c = 0; c < 3; ++c) {
        if (layout.keepAlpha)
            out[c] =
                premultiplied ? obrilk::straightFromPremultiplied(colour[c], alpha) : colour[c];
        else
            out[c] = premultiplied ? obrilk::premultipliedOverWhite(colour[c], alpha)
                                   : obrilk::overWhite(colour[c], alpha);
    }
    if (layout.keepAlpha)
        out[3] = alpha;
}

// 8-bit grey or RGB followed by alpha, as stored.
int32_t deliverAlphaScanlines(TIFF* tiff, const TiffLayout& layout,
                              const FilterLoadParams* params) {
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const int32_t pixelBytes = layout.keepAlpha ? 4 : 3;
    KernelBuffer line;
    KernelBuffer out;
    if (lineBytes < int64_t{layout.width} * layout.samplesPerPixel || !line.allocate(lineBytes) ||
        !out.allocate(int64_t{layout.width} * pixelBytes))
        return RC_NO_MEMORY;
    const bool grey = layout.samplesPerPixel == 2;
    for (int32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), static_cast<uint32_t>(y), 0) != 1)
            return RC_READ_FAILED;
        for (int32_t x = 0; x < layout.width; ++x) {
            const uint8_t* in = line.data() + static_cast<size_t>(x) * layout.samplesPerPixel;
            const uint8_t colour[3] = {in[0], grey ? in[0] : in[1], grey ? in[0] : in[2]};
            putPixel(layout, colour, in[layout.samplesPerPixel - 1],
                     out.data() + static_cast<size_t>(x) * pixelBytes);
        }
        const int32_t result = deliverRow(params, out.data(), y, layout.height);
        if (result != RC_OK)
            return result;
    }
    return RC_OK;
}

// Rows as libtiff reads them; for 2-bit and 16-bit samples widened to one byte a pixel.
int32_t deliverScanlines(TIFF* tiff, const TiffLayout& layout, const FilterLoadParams* params) {
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    KernelBuffer line;
    KernelBuffer widened;
    if (lineBytes <= 0 || !line.allocate(lineBytes))
        return RC_NO_MEMORY;
    const bool widen = layout.path == TiffPath::Widened;
    if (widen && !widened.allocate(layout.width))
        return RC_NO_MEMORY;

    for (int32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), static_cast<uint32_t>(y), 0) != 1)
            return RC_READ_FAILED;
        const uint8_t* row = line.data();
        if (widen) {
            uint8_t* out = widened.data();
            if (layout.bitsPerSample == 2) {
                for (int32_t x = 0; x < layout.width; ++x)
                    out[x] = (row[x / 4] >> (6 - 2 * (x % 4))) & 3u;
            } else {
                // libtiff hands 16-bit samples in the machine's byte order.
                const auto* samples = reinterpret_cast<const uint16_t*>(row);
                for (int32_t x = 0; x < layout.width; ++x)
                    out[x] = static_cast<uint8_t>(samples[x] >> 8);
            }
            row = out;
        }
        const int32_t result = deliverRow(params, row, y, layout.height);
        if (result != RC_OK)
            return result;
    }
    return RC_OK;
}

// Every other layout: libtiff decodes the whole image to RGBA (premultiplied where there is
// alpha), delivered as 24-bit RGB or, alpha kept, 32-bit RGBA.
int32_t deliverRgba(TIFF* tiff, const TiffLayout& layout, const FilterLoadParams* params) {
    const int64_t pixels = int64_t{layout.width} * layout.height;
    const int32_t pixelBytes = layout.keepAlpha ? 4 : 3;
    KernelBuffer raster;
    KernelBuffer line;
    if (!raster.allocate(pixels * 4) || !line.allocate(int64_t{layout.width} * pixelBytes))
        return RC_NO_MEMORY;
    auto* abgr = reinterpret_cast<uint32_t*>(raster.data());
    if (TIFFReadRGBAImageOriented(tiff, static_cast<uint32_t>(layout.width),
                                  static_cast<uint32_t>(layout.height), abgr, ORIENTATION_TOPLEFT,
                                  1) != 1)
        return RC_READ_FAILED;

    for (int32_t y = 0; y < layout.height; ++y) {
        const uint32_t* in = abgr + int64_t{y} * layout.width;
        uint8_t* out = line.data();
        for (int32_t x = 0; x < layout.width; ++x) {
            const uint8_t colour[3] = {static_cast<uint8_t>(TIFFGetR(in[x])),
                                       static_cast<uint8_t>(TIFFGetG(in[x])),
                                       static_cast<uint8_t>(TIFFGetB(in[x]))};
            if (layout.alpha == TiffAlpha::None)
                std::copy(colour, colour + 3, out + 3 * static_cast<size_t>(x));
            else
                putPixel(layout, colour, static_cast<uint8_t>(TIFFGetA(in[x])),
                         out + static_cast<size_t>(x) * pixelBytes);
        }
        const int32_t result = deliverRow(params, out, y, layout.height);
        if (result != RC_OK)
            return result;
    }
    return RC_OK;
}

} // namespace

int32_t deliverTiffRows(TIFF* tiff, const TiffLayout& layout, const FilterLoadParams* params) {
    if (layout.path == TiffPath::RgbaFallback)
        return deliverRgba(tiff, layout, params);
    if (layout.path == TiffPath::AlphaScanlines)
        return deliverAlphaScanlines(tiff, layout, params);
    return deliverScanlines(tiff, layout, params);
}
