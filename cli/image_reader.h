// Reads PNG, TIFF, PBM/PGM/PPM and PAM files for saving, a row at a time: 8-bit grey, 8-bit
// palette, 24-bit RGB, 32-bit CMYK (CMYK TIFF) or 32-bit RGBA (PNG and PAM with alpha), top row
// first.
// The type is told by the file's first bytes, not its name.
#pragma once

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/codecs/codecs.h"
#include "eps/filter/filter_types.h"

// Largest image the readers accept, in bytes of 24-bit pixels: what the kernel will store.
inline constexpr long long kMaxImageBytes = 1LL << 31;

// One picture's rows, read from its file in display order. PBM, PGM, PPM, PAM, TIFF and
// non-interlaced PNG are read as they are asked for, holding a row (TIFF: a band of strips or tiles
// for layouts libtiff's RGBA reader converts); interlaced PNG is decoded whole when opened and
// handed out from memory.
class ImageRows {
  public:
    ImageRows() = default;
    ImageRows(const ImageRows&) = delete;
    ImageRows& operator=(const ImageRows&) = delete;
    virtual ~ImageRows() = default;

    // The picture: size, depth, sample layout, palette, top-down; no storage (pixels null).
    const BitmapRecord& format() const { return format_; }
    // Bits a sample in the file; transparency once a row read so far showed some.
    const ImageFacts& facts() const { return facts_; }
    // True when every pixel is a shade of grey by the file's own type (grey samples, grey
    // with alpha, a palette of greys), whatever the rows hold.
    bool greyByType() const;

    // Fills row (format().rowStride bytes) with the next row as the format stores it. False
    // with the reason when there is none or the file cannot give it.
    virtual bool next(uint8_t* row, std::string* error) = 0;
    // Goes back to the top row, for another pass over the same file. False with the reason
    // when the file no longer gives the same picture.
    virtual bool restart(std::string* error) = 0;

  protected:
    BitmapRecord format_{};
    ImageFacts facts_{8, 0};
    bool greyType_ = false; // grey by type beyond what the format shows (grey with alpha)
};

// Opens the file at path and reads its header. Null with the reason when it cannot be read.
std::unique_ptr<ImageRows> openImageRows(const std::string& path, std::string* error);

// One reader per type. stream is open at the start of the file; the reader closes it, also when
// it fails.
std::unique_ptr<ImageRows> openPngRows(std::FILE* stream, std::string* error);
std::unique_ptr<ImageRows> openPnmRows(std::FILE* stream, std::string* error);
std::unique_ptr<ImageRows> openPamRows(std::FILE* stream, std::string* error);
std::unique_ptr<ImageRows> openTiffRows(const std::string& path, std::string* error);

// A reader of type Rows (constructed from the stream, whose open(error) reads the header) over
// stream, which it closes, also when it fails.
template <typename Rows>
std::unique_ptr<ImageRows> openStreamRows(std::FILE* stream, std::string* error) {
    std::unique_ptr<Rows> rows(new (std::nothrow) Rows(stream));
    if (rows == nullptr) {
        std::fclose(stream);
        *error = "out of memory";
        return nullptr;
    }
    if (!rows->open(error))
        return nullptr;
    return rows;
}

// "2008.5 MiB": a size for the refusals that state a size and the limit.
std::string mebibytes(double bytes);

// kernelInitBitmap for a top-down image, with a size check first (24-bit pixels, 32-bit ones
// for a 32-bit bitmap); a bitmap whose storage is BITMAP_STORAGE_NONE gets none. False with the
// reason, which for a picture over kMaxImageBytes states the size it needs and the limit.
bool initInputBitmap(BitmapRecord* bitmap, long long width, long long height, int bitsPerPixel,
                     std::string* error);
