// Picks the reader by the file's first bytes.
#include "cli/image_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/obrilk.h"

namespace {

enum class InputType { Unknown, Png, Tiff, Pnm };

InputType sniff(const unsigned char* head, size_t count) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (count >= 8 && std::memcmp(head, kPng, 8) == 0)
        return InputType::Png;
    if (count >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42) ||
                       (head[0] == 'I' && head[1] == 'I' && head[2] == 43 && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 43)))
        return InputType::Tiff;
    if (count >= 2 && head[0] == 'P' && std::strchr("2356", head[1]) != nullptr && head[1] != 0)
        return InputType::Pnm;
    return InputType::Unknown;
}

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

} // namespace

bool readImage(const std::string& path, BitmapRecord* bitmap, ImageFacts* facts,
               std::string* error) {
    kernelResetBitmap(bitmap);
    *facts = ImageFacts{8, 0};
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    if (stream == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char head[8] = {};
    const size_t count = std::fread(head, 1, sizeof head, stream.get());
    if (std::ferror(stream.get())) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    std::rewind(stream.get());
    bool read = false;
    switch (sniff(head, count)) {
    case InputType::Png:
        read = readPng(stream.get(), bitmap, facts, error);
        break;
    case InputType::Tiff:
        read = readTiff(path, bitmap, facts, error);
        break;
    case InputType::Pnm:
        read = readPnm(stream.get(), bitmap, facts, error);
        break;
    default:
        *error = "unknown input type (expected PNG, TIFF, PGM or PPM)";
        break;
    }
    if (!read)
        kernelFreeBitmap(bitmap);
    return read;
}
