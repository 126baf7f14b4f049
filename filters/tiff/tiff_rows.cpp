// Delivering a TIFF image row by row through the block's row callback.
#include "filters/tiff/tiff_rows.h"

#include "filters/common/kernel_buffer.h"
#include "filters/common/row_delivery.h"

namespace {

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

// Every other layout: libtiff decodes the whole image to RGBA, delivered as 24-bit RGB.
int32_t deliverRgba(TIFF* tiff, const TiffLayout& layout, const FilterLoadParams* params) {
    const int64_t pixels = int64_t{layout.width} * layout.height;
    KernelBuffer raster;
    KernelBuffer line;
    if (!raster.allocate(pixels * 4) || !line.allocate(int64_t{layout.width} * 3))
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
            out[3 * x] = static_cast<uint8_t>(TIFFGetR(in[x]));
            out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
            out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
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
    return deliverScanlines(tiff, layout, params);
}
