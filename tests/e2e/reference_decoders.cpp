/*
 * Supplies reference pictures and the renderer command against which the tests compare their own
 * results.
 */
#include "tests/e2e/reference_decoders.h"

#include <tiffio.h>

namespace e2e {

Image decodeTiffWithLibtiff(const std::string& path) {
    Image image;
    // The handler is global to libtiff, so warnings stay silenced for the rest of the process.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return image;
    // A missing size tag leaves its zero here, which skips the read below.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The picture's size is set only after a successful read, so callers can detect failure by a
    // width of zero. Top-left orientation matches the row order of the other decoders.
    if (width > 0 && height > 0 &&
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) ==
            1) {
        image.width = static_cast<int32_t>(width);
        image.height = static_cast<int32_t>(height);
        image.rgb.reserve(raster.size() * 3);
        for (const uint32_t pixel : raster) {
            image.rgb.push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
            image.rgb.push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
            image.rgb.push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
        }
    }
    TIFFClose(tiff);
    return image;
}

std::vector<std::string> gsCommand(const std::string& eps, const std::string& ppm, int dpi,
                                   int alphaBits) {
    // The CMYK save test replaces the device argument by its exact text, so a change to that
    // string must be made there too.
    return {"gs",
            "-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-dEPSCrop",
            "-r" + std::to_string(dpi),
            "-dTextAlphaBits=" + std::to_string(alphaBits),
            "-dGraphicsAlphaBits=" + std::to_string(alphaBits),
            "-sPAPERSIZE=a4",
            "-sDEVICE=ppmraw",
            "-o",
            ppm,
            eps};
}

} // namespace e2e
