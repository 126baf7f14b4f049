// Raw PGM (P5) and PPM (P6) output.
#include <algorithm>
#include <memory>

#include "cli/image_writer.h"
#include "cli/raster_rows.h"

namespace {

// Rows are gathered into blocks of about this size before each write: a write per row of a
// large picture costs thousands of system calls, and a block this size stays in the cache.
constexpr size_t kBlockBytes = size_t{256} << 10;

bool writeRows(const BitmapRecord& bitmap, std::FILE* stream, bool grey, std::string* error) {
    std::fprintf(stream, "%s\n%d %d\n255\n", grey ? "P5" : "P6", bitmap.width, bitmap.height);
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * (grey ? 1 : 3);
    const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / std::max<size_t>(rowBytes, 1));
    const size_t blockRows =
        std::min(rowsPerBlock, static_cast<size_t>(std::max(bitmap.height, 0)));
    // One spare byte: a row of width 0 still has an address to write from. Every byte written
    // is filled first, so the block is left uninitialised.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[rowBytes * blockRows + 1]);
    const GreyLevels levels = grey ? greyLevelsOf(bitmap) : GreyLevels{};
    size_t filled = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        uint8_t* row = block.get() + filled * rowBytes;
        if (grey)
            greyRow(bitmap, levels, y, row);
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

} // namespace

bool writePgm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    if (!bitmapIsGrey(bitmap)) {
        *error = "the image is in colour; write it as .ppm or .png";
        return false;
    }
    return writeRows(bitmap, stream, true, error);
}

bool writePpm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    return writeRows(bitmap, stream, false, error);
}
