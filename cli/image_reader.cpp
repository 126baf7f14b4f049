// Picks the reader by the file's first bytes.
#include "cli/image_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Opens a picture by reading its first eight bytes, matching them against known signatures and
// passing the file to the reader for that type. The stream opened for the test is rewound and
// handed on, and from then on the chosen reader closes it. TIFF is the exception, since its reader
// takes the path. Failures return null with the reason in error.
enum class InputType { Unknown, Png, Tiff, Pnm, Pam };

InputType sniff(const unsigned char* head, size_t count) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (count >= 8 && std::memcmp(head, kPng, 8) == 0)
        return InputType::Png;
    // II announces little-endian and MM big-endian numbers, so the version's two bytes swap
    // places; 42 is classic TIFF and 43 is BigTIFF.
    if (count >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42) ||
                       (head[0] == 'I' && head[1] == 'I' && head[2] == 43 && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 43)))
        return InputType::Tiff;
    // strchr also finds the string's terminating zero, so without the last test a file starting
    // with P and a zero byte would pass as PNM.
    if (count >= 2 && head[0] == 'P' && std::strchr("123456", head[1]) != nullptr && head[1] != 0)
        return InputType::Pnm;
    if (count >= 3 && std::memcmp(head, "P7\n", 3) == 0)
        return InputType::Pam;
    return InputType::Unknown;
}

// Large enough that a row of a wide picture takes few reads from the system.
constexpr size_t kStreamBufferBytes = size_t{256} << 10;

} // namespace

std::unique_ptr<ImageRows> openImageRows(const std::string& path, std::string* error) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    (void)std::setvbuf(stream, nullptr, _IOFBF, kStreamBufferBytes);
    unsigned char head[8] = {};
    // A file shorter than eight bytes only lowers count, which sniff checks before each
    // comparison.
    const size_t count = std::fread(head, 1, sizeof head, stream);
    const int readError = errno;
    // The readers expect the stream at its start, so an input that cannot seek back is refused
    // here.
    if (std::ferror(stream) != 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
        *error = std::string("cannot read: ") + std::strerror(readError);
        std::fclose(stream);
        return nullptr;
    }
    switch (sniff(head, count)) {
    case InputType::Png:
        return openPngRows(stream, error);
    case InputType::Pnm:
        return openPnmRows(stream, error);
    case InputType::Pam:
        return openPamRows(stream, error);
    case InputType::Tiff:
        std::fclose(stream); // libtiff opens the file itself
        return openTiffRows(path, error);
    default:
        *error = "unknown input type (expected PNG, TIFF, PBM, PGM, PPM or PAM)";
        std::fclose(stream);
        return nullptr;
    }
}
