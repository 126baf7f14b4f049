// Output type by extension, and the one place that picks the writer.
#include "cli/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli/output_file.h"
#include "host/obrilk.h"

OutputType outputTypeOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return OutputType::Unknown;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png")
        return OutputType::Png;
    if (extension == "pgm")
        return OutputType::Pgm;
    if (extension == "ppm")
        return OutputType::Ppm;
    return OutputType::Unknown;
}

bool bitmapIsReadable(const BitmapRecord& bitmap, std::string* error) {
    if (kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_UNSPECIFIED) {
        *error = "the filter delivered a bitmap of " + std::to_string(bitmap.bitsPerPixel) +
                 " bits per pixel in sample layout " + std::to_string(bitmap.sampleLayout);
        return false;
    }
    if (bitmap.pixels == nullptr || bitmap.width < 0 || bitmap.height < 0 ||
        bitmap.rowStride < kernelRowBytes(bitmap.width, bitmap.bitsPerPixel)) {
        *error = "the filter delivered no image";
        return false;
    }
    return true;
}

bool writeImage(const BitmapRecord& bitmap, const std::string& path, std::string* error,
                PngLevel pngLevel) {
    const OutputType type = outputTypeOf(path);
    if (type == OutputType::Unknown) {
        *error = "unknown output type (use .png, .pgm or .ppm)";
        return false;
    }
    if (!bitmapIsReadable(bitmap, error))
        return false;
    OutputFile output;
    if (!output.open(path)) {
        *error = "cannot write: " + output.error();
        return false;
    }
    bool written = false;
    switch (type) {
    case OutputType::Png:
        written = writePng(bitmap, output.stream(), pngLevel, error);
        break;
    case OutputType::Pgm:
        written = writePgm(bitmap, output.stream(), error);
        break;
    default:
        written = writePpm(bitmap, output.stream(), error);
        break;
    }
    if (!written) {
        // A write that the system refused: its reason, rather than the writer's own words.
        const int reason = errno;
        if (std::ferror(output.stream()) != 0 && reason != 0)
            *error = std::string("cannot write: ") + std::strerror(reason);
        return false;
    }
    if (!output.commit()) {
        *error = "cannot write: " + output.error();
        return false;
    }
    return true;
}
