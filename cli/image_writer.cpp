// Output type by extension, and the one place that picks the writer.
#include "cli/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "cli/output_file.h"
#include "host/obrilk.h"

namespace {

struct TypeName {
    const char* name;
    OutputType type;
};

// The first name of a type is the extension its files get.
constexpr TypeName kTypeNames[] = {
    {"png", OutputType::Png},   {"pgm", OutputType::Pgm}, {"ppm", OutputType::Ppm},
    {"pnm", OutputType::Pnm},   {"pam", OutputType::Pam}, {"tif", OutputType::Tiff},
    {"tiff", OutputType::Tiff},
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string extensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return "";
    return lowerCase(path.substr(dot + 1));
}

OutputType outputTypeOf(const std::string& path) {
    return outputTypeNamed(extensionOf(path));
}

OutputType outputTypeNamed(const std::string& name) {
    const std::string lower = lowerCase(name);
    for (const TypeName& entry : kTypeNames) {
        if (lower == entry.name)
            return entry.type;
    }
    return OutputType::Unknown;
}

std::vector<std::string> outputTypeList() {
    std::vector<std::string> names;
    for (const TypeName& entry : kTypeNames)
        names.emplace_back(entry.name);
    return names;
}

std::string outputTypeNames(const std::string& before) {
    std::string text;
    const size_t count = std::size(kTypeNames);
    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + before + kTypeNames[i].name;
    return text;
}

std::string outputExtension(OutputType type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "";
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

bool writeImage(const BitmapRecord& bitmap, const std::string& path, OutputType type,
                std::string* error, PngLevel pngLevel) {
    if (type == OutputType::Unknown)
        type = outputTypeOf(path);
    if (type == OutputType::Unknown) {
        *error = "unknown output type: name it " + outputTypeNames(".") + ", or give --to TYPE";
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
    case OutputType::Pnm:
        written = writePnm(bitmap, output.stream(), error);
        break;
    case OutputType::Pam:
        written = writePam(bitmap, output.stream(), error);
        break;
    case OutputType::Tiff:
        written = writeTiff(bitmap, output.stream(), error);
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
