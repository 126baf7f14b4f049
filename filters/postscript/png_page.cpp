// Collecting the transparent page's PNG and decoding it into the page file.
#include "filters/postscript/png_page.h"

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>

#include "eps/filter/filter_types.h"
#include "filters/postscript/page_transfer.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void quietWarning(png_structp, png_const_charp) {}

// Rows straight into the mapped page; false on any error of libpng's. Nothing with a
// destructor lives in this frame, which libpng's error handler may jump out of.
bool decodeRows(png_structp png, png_infop info, MemoryReader* reader, uint8_t* page, int32_t width,
                int32_t height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, readFromMemory);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA ||
        png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        png_read_row(png, page + static_cast<size_t>(y) * rowBytes, nullptr);
    return true;
}

} // namespace

bool PngPageCollector::take(const uint8_t* bytes, size_t length) {
    if (complete_ || failed_)
        return complete_;
    if (length > maxBytes_ - bytes_.size()) {
        failed_ = true;
        return false;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    if (bytes_.size() >= sizeof kSignature &&
        std::memcmp(bytes_.data(), kSignature, sizeof kSignature) != 0) {
        failed_ = true;
        return false;
    }
    // Walk the chunks as far as their headers have arrived: length, type, data, CRC.
    while (bytes_.size() >= nextChunk_ + 8) {
        const uint32_t dataLength = bigEndian32(bytes_.data() + nextChunk_);
        const bool last = std::memcmp(bytes_.data() + nextChunk_ + 4, "IEND", 4) == 0;
        const size_t end = nextChunk_ + 12 + dataLength;
        if (last) {
            if (bytes_.size() < end)
                return false;
            bytes_.resize(end);
            complete_ = true;
            return true;
        }
        nextChunk_ = end;
    }
    return false;
}

int32_t PngPageCollector::decodeInto(int pageFd, int32_t width, int32_t height) const {
    if (!complete_ || width <= 0 || height <= 0)
        return RC_FAILURE;
    const int32_t rowBytes = width * 4;
    const size_t pageBytes = kPageImageOffset + static_cast<size_t>(rowBytes) * height;
    if (ftruncate(pageFd, static_cast<off_t>(pageBytes)) != 0)
        return RC_NO_MEMORY;
    void* mapping = mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, pageFd, 0);
    if (mapping == MAP_FAILED)
        return RC_NO_MEMORY;
    auto* base = static_cast<uint8_t*>(mapping);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    MemoryReader reader{bytes_.data(), bytes_.size(), 0};
    const bool decoded =
        info != nullptr && decodeRows(png, info, &reader, base + kPageImageOffset, width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    if (decoded) {
        const PageHeader header{kPageMagic, width, height, rowBytes, 4};
        std::memcpy(base, &header, sizeof header);
    }
    munmap(mapping, pageBytes);
    return decoded ? RC_OK : RC_FAILURE;
}
