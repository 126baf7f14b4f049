// Raw PGM (P5), PPM (P6) and PAM (P7) output.
#include <algorithm>
#include <memory>
#include <string>

#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/disk_reserve.h"
#include "host/obrilk.h"

namespace {

// Rows are gathered into blocks before each write: a write per row of a large picture costs
// thousands of system calls, and a block of 256 KiB stays in the cache. Each fresh page of the
// block costs a fault, though (about 3 us on a virtual machine), so pictures of less than 2 MiB,
// whose few more writes cost less than that, use 64 KiB.
constexpr size_t kBlockBytes = size_t{256} << 10;
constexpr size_t kSmallBlockBytes = size_t{64} << 10;
constexpr size_t kSmallPictureBytes = size_t{2} << 20;

// channels: 1 grey rows, 3 RGB rows, 4 RGBA rows, after the header.
bool writeRows(const BitmapRecord& bitmap, std::FILE* stream, const std::string& head, int channels,
               std::string* error) {
    const bool grey = channels == 1;
    const int header = std::fputs(head.c_str(), stream) >= 0 ? static_cast<int>(head.size()) : -1;
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(channels);
    const auto height = static_cast<size_t>(std::max(bitmap.height, 0));
    const size_t pictureBytes = rowBytes * height;
    // The size is known now: a large file gets its disk booked in one go.
    if (header > 0)
        obrilk::reserveWhole(fileno(stream), header + static_cast<int64_t>(pictureBytes));
    const size_t blockBytes = pictureBytes < kSmallPictureBytes ? kSmallBlockBytes : kBlockBytes;
    const size_t rowsPerBlock = std::max<size_t>(1, blockBytes / std::max<size_t>(rowBytes, 1));
    const size_t blockRows = std::min(rowsPerBlock, height);
    // One spare byte: a row of width 0 still has an address to write from. Every byte written
    // is filled first, so the block is left uninitialised.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[rowBytes * blockRows + 1]);
    const GreyLevels levels = grey ? greyLevelsOf(bitmap) : GreyLevels{};
    size_t filled = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        uint8_t* row = block.get() + filled * rowBytes;
        if (grey)
            greyRow(bitmap, levels, y, row);
        else if (channels == 4)
            rgbaRow(bitmap, y, row);
        else
            rgbRow(bitmap, y, row);
        if (++filled == blockRows || y == bitmap.height - 1) {
            const size_t bytes = filled * rowBytes;
            if (std::fwrite(block.get(), 1, bytes, stream) != bytes) {
                *error = "write failed";
                return false;
            }
            filled = 0;
        }
    }
    return true;
}

// "P5\nW H\n255\n" or "P6\n...".
std::string netpbmHead(const BitmapRecord& bitmap, bool grey) {
    return std::string(grey ? "P5" : "P6") + "\n" + std::to_string(bitmap.width) + " " +
           std::to_string(bitmap.height) + "\n255\n";
}

} // namespace

bool writePgm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    if (!bitmapIsGrey(bitmap)) {
        *error = "the image is in colour; write it as .ppm or .png";
        return false;
    }
    return writeRows(bitmap, stream, netpbmHead(bitmap, true), 1, error);
}

bool writePpm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    return writeRows(bitmap, stream, netpbmHead(bitmap, false), 3, error);
}

bool writePnm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    const bool grey = bitmapIsGrey(bitmap);
    return writeRows(bitmap, stream, netpbmHead(bitmap, grey), grey ? 1 : 3, error);
}

bool writePam(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    const bool grey = bitmapIsGrey(bitmap);
    const int channels = grey ? 1 : kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_RGBA ? 4 : 3;
    const char* tupleType = channels == 1 ? "GRAYSCALE" : channels == 4 ? "RGB_ALPHA" : "RGB";
    const std::string head = "P7\nWIDTH " + std::to_string(bitmap.width) + "\nHEIGHT " +
                             std::to_string(bitmap.height) + "\nDEPTH " + std::to_string(channels) +
                             "\nMAXVAL 255\nTUPLTYPE " + tupleType + "\nENDHDR\n";
    return writeRows(bitmap, stream, head, channels, error);
}
