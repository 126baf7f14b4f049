// Raw PGM (P5) and PPM (P6) output.
#include <vector>

#include "cli/image_writer.h"
#include "cli/raster_rows.h"

namespace {

bool writeRows(const BitmapRecord& bitmap, std::FILE* stream, bool grey, std::string* error) {
    std::fprintf(stream, "%s\n%d %d\n255\n", grey ? "P5" : "P6", bitmap.width, bitmap.height);
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * (grey ? 1 : 3);
    std::vector<uint8_t> row(rowBytes + 1);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (grey)
            greyRow(bitmap, y, row.data());
        else
            rgbRow(bitmap, y, row.data());
        if (std::fwrite(row.data(), 1, rowBytes, stream) != rowBytes) {
            *error = "write failed";
            return false;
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
