// Output type by extension, and the one place that picks the writer.
#include "cli/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "cli/output_file.h"
#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

// Turns a type name or file extension into an output type, checks that the bitmap can be read, and
// writes it to a file that appears under its final name only on commit. Types written by rows go
// through ImageOutput, whose calls must run open, then row for each line from the top, then
// commit. writeImage drives that sequence for a loaded bitmap and gives TIFF its own path, as that
// writer needs the whole picture. When the stream itself has failed, the system's reason replaces
// the writer's message.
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
    // tolower is undefined for negative values other than EOF, so the lambda takes unsigned char
    // to keep bytes above 127 in range.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string extensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: "out.d/picture" has no
    // extension, while "out.d/picture.PNG" gives "png".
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

bool bitmapFormatIsReadable(const BitmapRecord& bitmap, std::string* error) {
    if (kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_UNSPECIFIED) {
        *error = "the filter delivered a bitmap of " + std::to_string(bitmap.bitsPerPixel) +
                 " bits per pixel in sample layout " + std::to_string(bitmap.sampleLayout);
        return false;
    }
    // A width or height of zero passes; a stride shorter than the row's pixels does not, because
    // reading such a row would run into the next one.
    if (bitmap.width < 0 || bitmap.height < 0 ||
        bitmap.rowStride < kernelRowBytes(bitmap.width, bitmap.bitsPerPixel)) {
        *error = "the filter delivered no image";
        return false;
    }
    return true;
}

bool bitmapIsReadable(const BitmapRecord& bitmap, std::string* error) {
    if (!bitmapFormatIsReadable(bitmap, error))
        return false;
    // Kept apart from the format check because ImageOutput::open gets a format whose rows arrive
    // later and may have no storage.
    if (bitmap.pixels == nullptr) {
        *error = "the filter delivered no image";
        return false;
    }
    return true;
}

bool writtenByRows(OutputType type) {
    return type != OutputType::Tiff && type != OutputType::Unknown;
}

namespace {

// The type by name or extension; Unknown with the reason.
OutputType typeFor(const std::string& path, OutputType type, std::string* error) {
    // A type given by the caller wins over the extension, so a path ending in ".png" can still be
    // written as PPM.
    if (type == OutputType::Unknown)
        type = outputTypeOf(path);
    if (type == OutputType::Unknown)
        *error = "unknown output type: name it " + outputTypeNames(".") + ", or give --to TYPE";
    return type;
}

// A write that the system refused: its reason, rather than the writer's own words.
void refusedWrite(std::FILE* stream, std::string* error) {
    // errno is copied first, before another call can change it. If the stream shows no error, the
    // writer's own message stays, since the failure was then about the picture and not the disk.
    const int reason = errno;
    if (stream != nullptr && std::ferror(stream) != 0 && reason != 0)
        *error = std::string("cannot write: ") + std::strerror(reason);
}

} // namespace

bool ImageOutput::open(const BitmapRecord& format, const std::string& path, OutputType type,
                       const OutputFacts& facts, std::string* error) {
    type = typeFor(path, type, error);
    // typeFor has already filled error for an unknown type, and the short circuit keeps the format
    // check from overwriting it.
    if (type == OutputType::Unknown || !bitmapFormatIsReadable(format, error))
        return false;
    if (!writtenByRows(type)) {
        *error = "a " + outputExtension(type) + " file is not written row by row";
        return false;
    }
    // Opened only after the type and format are accepted, so a refused request creates no file.
    if (!output_.open(path)) {
        *error = "cannot write: " + output_.error();
        return false;
    }
    writer_ = type == OutputType::Png
                  ? startPng(format, output_.stream(), facts.pngLevel, facts.resolution, error)
                  : startNetpbm(format, output_.stream(), type, facts.source, error);
    if (writer_ == nullptr)
        systemReason(error);
    return writer_ != nullptr;
}

bool ImageOutput::row(const uint8_t* stored, std::string* error) {
    // writer_ exists only after open has succeeded; calling row or commit before that would
    // dereference null.
    if (writer_->row(stored, error))
        return true;
    systemReason(error);
    return false;
}

bool ImageOutput::commit(std::string* error) {
    // finish comes before the rename because the writer may still have data to put out; a failure
    // here leaves the output uncommitted.
    if (!writer_->finish(error)) {
        systemReason(error);
        return false;
    }
    if (!output_.commit()) {
        *error = "cannot write: " + output_.error();
        return false;
    }
    return true;
}

void ImageOutput::systemReason(std::string* error) const {
    refusedWrite(output_.stream(), error);
}

bool writeImage(const BitmapRecord& bitmap, const std::string& path, OutputType type,
                const OutputFacts& facts, std::string* error) {
    type = typeFor(path, type, error);
    if (type == OutputType::Unknown || !bitmapIsReadable(bitmap, error))
        return false;
    if (writtenByRows(type)) {
        // Each early return below destroys output without a commit, so a picture that fails
        // halfway leaves nothing at path.
        ImageOutput output;
        if (!output.open(bitmap, path, type, facts, error))
            return false;
        // y counts from the top of the picture, and displayRow finds the stored row for it, as
        // bitmaps may be kept in another order than the writers expect.
        for (int32_t y = 0; y < bitmap.height; ++y)
            if (!output.row(displayRow(bitmap, y), error))
                return false;
        return output.commit(error);
    }
    OutputFile output;
    if (!output.open(path)) {
        *error = "cannot write: " + output.error();
        return false;
    }
    if (!writeTiff(bitmap, output.stream(), &facts.resolution, error)) {
        refusedWrite(output.stream(), error);
        return false;
    }
    if (!output.commit()) {
        *error = "cannot write: " + output.error();
        return false;
    }
    return true;
}
