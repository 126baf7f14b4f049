// Device-independent bitmaps as metafile records carry them: a BITMAPINFOHEADER (or a later
// header, or the old 12-byte core header), the colour table, then the rows, bottom-up unless
// the height is negative. Decoded to top-down RGB bytes.
//
// This is the bitmap access of the drawing device: libwmf's own reader loses the colour table
// of palette bitmaps whose header leaves the colour count 0 (which epstool's 8-bit previews
// do), so the device reads the records' bitmaps itself.
#ifndef FILTERS_WMF_DIB_H
#define FILTERS_WMF_DIB_H

#include <cstddef>
#include <cstdint>

namespace wmf_filter {

constexpr int32_t kMaxDibSide = 65535;              // libwmf keeps bitmap sizes in 16 bits
constexpr int64_t kMaxDibPixels = int64_t{1} << 26; // a run-length header cannot ask for more

// What the header says, and where the colour table and the rows lie in the record's bytes.
struct DibLayout {
    int32_t width;
    int32_t height; // always positive
    bool topDown;
    int32_t bitsPerPixel;
    uint32_t compression; // 0 rows as they are, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t masks[3];    // red, green, blue, for 16 and 32 bits per pixel
    const uint8_t* palette;
    int32_t paletteEntryBytes; // 4 (blue, green, red, 0), or 3 for the core header
    int32_t paletteCount;      // entries that pixel values can reach
    const uint8_t* bits;
    size_t bitsLength;
};

// False for a header this reader does not serve, or when the colour table or the rows do not
// fit the bytes given (run-length rows end where their data ends).
[[nodiscard]] bool readDibLayout(const uint8_t* data, size_t length, DibLayout* layout);

// Writes width * height * 3 bytes of red, green, blue, first row at the top.
void decodeDib(const DibLayout& layout, uint8_t* rgb);

} // namespace wmf_filter

#endif
