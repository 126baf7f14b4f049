// PostScript test material and the gs command's rendering as reference.
#include "tests/filters_postscript/ps_fixtures.h"

#include <png.h>

#include <cstdio>
#include <fstream>

#include "host/load_options.h"
#include "tests/filters_tiff/sibling_harness.h"

namespace siblingtest {

namespace {

// P6 with comments, maximum 255.
bool readPpm(const std::string& path, PageImage* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6")
        return false;
    int32_t fields[3];
    for (int32_t& field : fields) {
        in >> std::ws;
        // Comment lines may stand before each of the three header numbers. Whitespace is skipped
        // first so that peek() sees the '#', and again after a comment so that the next line is
        // tested too.
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> field;
    }
    // Takes the single whitespace byte that ends the header. Skipping with std::ws here would also
    // swallow leading samples whose value happens to be a whitespace code, such as 10 or 32.
    in.get();
    if (fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0)
        return false;
    image->width = fields[0];
    image->height = fields[1];
    image->channels = 3;
    image->samples.resize(size_t(image->width) * image->height * 3);
    in.read(reinterpret_cast<char*>(image->samples.data()),
            static_cast<std::streamsize>(image->samples.size()));
    // A raster shorter than the header promises sets the stream's fail bit, so a truncated page
    // counts as no page.
    return bool(in);
}

// 8-bit RGBA through libpng's simplified reader.
bool readRgbaPng(const std::string& path, PageImage* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
        return false;
    // Has to be set before PNG_IMAGE_SIZE, which computes the buffer size from it; libpng converts
    // to this layout whatever the file holds.
    png.format = PNG_FORMAT_RGBA;
    image->width = static_cast<int32_t>(png.width);
    image->height = static_cast<int32_t>(png.height);
    image->channels = 4;
    image->samples.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows without padding, as PageImage wants them.
    const bool read = png_image_finish_read(&png, nullptr, image->samples.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return read && image->width > 0 && image->height > 0;
}

} // namespace

bool renderWithGs(const std::string& path, const GsRendering& how, const std::string& outFile,
                  PageImage* image) {
    const std::string alpha = std::to_string(how.alphaBits);
    const std::string geometry = how.fitWidth > 0
                                     ? " -dEPSFitPage -g" + std::to_string(how.fitWidth) + "x" +
                                           std::to_string(how.fitHeight)
                                     : " -r" + std::to_string(how.dpi);
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=" +
                          std::string(how.transparent ? "pngalpha" : "ppmraw") + geometry +
                          " -dTextAlphaBits=" + alpha + " -dGraphicsAlphaBits=" + alpha +
                          " -sPAPERSIZE=a4 -o " + outFile + " " + path;
    // The program text sits in single quotes on the shell line, so it must not contain one itself.
    if (!how.extraPostScript.empty())
        command += " -c '" + how.extraPostScript + "'";
    command += " >/dev/null 2>&1";
    // Callers reuse outFile. A page left from an earlier run would otherwise be read as this one's
    // when gs writes nothing.
    std::remove(outFile.c_str());
    // The exit status is not looked at: whether a complete page can be read back decides the
    // result.
    runCommand(command);
    return how.transparent ? readRgbaPng(outFile, image) : readPpm(outFile, image);
}

LoadOptions optionWith(int32_t LoadOptions::*field, int32_t value) {
    LoadOptions options{};
    options.*field = value;
    return options;
}

LoadOptions loadOptionsFor(const GsRendering& how) {
    LoadOptions options;
    // Fields that GsRendering has no counterpart for keep the values set here.
    kernelInitLoadOptions(&options);
    options.resolution = how.dpi;
    options.alphaBits = how.alphaBits;
    options.transparent = how.transparent ? 1 : 0;
    options.targetWidth = how.fitWidth;
    return options;
}

PageImage bitmapPage(const BitmapRecord& bitmap) {
    PageImage page;
    page.width = bitmap.width;
    page.height = bitmap.height;
    page.channels = bitmap.bitsPerPixel / 8;
    const size_t rowBytes = size_t(bitmap.width) * page.channels;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        // Rows start rowStride bytes apart but only rowBytes are copied: at 5 pixels of 24 bits
        // and a stride of 16, 15 bytes are taken and one is dropped.
        const uint8_t* row = bitmap.pixels + size_t(y) * bitmap.rowStride;
        page.samples.insert(page.samples.end(), row, row + rowBytes);
    }
    return page;
}

std::string pageDifference(const PageImage& actual, const PageImage& expected) {
    // Compared first because the loop below indexes both sample vectors with the same i.
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.channels != expected.channels)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + "x" +
               std::to_string(actual.channels) + " != " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height) + "x" + std::to_string(expected.channels);
    size_t differing = 0;
    size_t first = actual.samples.size();
    for (size_t i = 0; i < actual.samples.size(); ++i) {
        if (actual.samples[i] != expected.samples[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    if (differing == 0)
        return "";
    // From sample index to pixel: with 3 channels and a width of 100, sample 1234 lies in pixel
    // 411, reported as (11, 4).
    const size_t pixel = first / actual.channels;
    const auto hex = [&](const PageImage& image) {
        std::string text;
        char digits[3];
        // Prints the whole pixel, even when just one of its channels differs.
        for (int32_t c = 0; c < image.channels; ++c) {
            std::snprintf(digits, sizeof digits, "%02x", image.samples[pixel * image.channels + c]);
            text += digits;
        }
        return text;
    };
    return std::to_string(differing) + " samples differ, first at (" +
           std::to_string(pixel % actual.width) + ", " + std::to_string(pixel / actual.width) +
           ") " + hex(actual) + " != " + hex(expected);
}

std::string epsProgram(const std::string& comments, const std::string& body) {
    // The EPSF mark in the first line makes the interpreter size the page by the bounding box. The
    // comments must end with a newline, or the body's first line would become part of the last
    // comment.
    return "%!PS-Adobe-3.0 EPSF-3.0\n" + comments + body;
}

} // namespace siblingtest
