// Decoding the transparent page's PNG into the page file.
#include "filters/postscript/png_page.h"

#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>

#include "eps/filter/filter_types.h"
#include "filters/postscript/page_transfer.h"

namespace {

// Decodes a PNG from one mapped file into RGBA rows in another through libpng. decodePngPage sizes
// the page file, maps both files and gives decodeRows a MemoryReader, from which libpng pulls its
// input through readFromMemory. An error in libpng jumps back into decodeRows and becomes a plain
// false, so decodePngPage can still free the decoder and let the mappings unmap themselves. The
// page header is written last, after every row has been decoded.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. With 100 bytes and an
    // offset of 90, a request for 16 exceeds the 10 left, and png_error does not return.
    if (length > reader->size - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// Stands in for libpng's default handler, which prints warnings to stderr.
void quietWarning(png_structp, png_const_charp) {}

// Rows straight into the mapped page; false on any error of libpng's. Nothing with a
// destructor lives in this frame, which libpng's error handler may jump out of.
bool decodeRows(png_structp png, png_infop info, MemoryReader* reader, uint8_t* page, int32_t width,
                int32_t height) {
    // Has to run before the reads below: a png_error in them lands here with a nonzero value.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, readFromMemory);
    png_read_info(png, info);
    // png_read_row writes as many bytes as the PNG's own header implies, so any other size or
    // format could overrun the mapped page. Without interlacing, one pass completes each row.
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA ||
        png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    // Computed as size_t because 30000 x 30000 pixels need 3.6 billion bytes, more than an int32_t
    // holds.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        png_read_row(png, page + static_cast<size_t>(y) * rowBytes, nullptr);
    return true;
}

// A whole file mapped for reading, or for writing after it has been sized.
class Mapping {
  public:
    Mapping(int fd, size_t bytes, int protection) : bytes_(bytes) {
        // mmap refuses a length of 0; data() is then null, just as after a failed mapping.
        if (bytes == 0)
            return;
        void* mapping = mmap(nullptr, bytes, protection, MAP_SHARED, fd, 0);
        data_ = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
    }
    ~Mapping() {
        if (data_ != nullptr)
            munmap(data_, bytes_);
    }
    // A copy would unmap the same range twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    [[nodiscard]] uint8_t* data() const { return data_; }

  private:
    size_t bytes_;
    uint8_t* data_ = nullptr;
};

} // namespace

int32_t decodePngPage(int outputFd, int pageFd, int32_t width, int32_t height) {
    struct stat output {};
    if (width <= 0 || height <= 0 || fstat(outputFd, &output) != 0 || output.st_size <= 0)
        return RC_FAILURE;
    const int32_t rowBytes = width * 4;
    const size_t pageBytes = transparentPageBytes(width, height);
    // The file must grow before it is mapped, since touching pages beyond a file's end raises
    // SIGBUS.
    if (ftruncate(pageFd, static_cast<off_t>(pageBytes)) != 0)
        return RC_NO_MEMORY;
    const Mapping png(outputFd, static_cast<size_t>(output.st_size), PROT_READ);
    const Mapping page(pageFd, pageBytes, PROT_READ | PROT_WRITE);
    if (png.data() == nullptr || page.data() == nullptr)
        return RC_NO_MEMORY;
    png_structp decoder =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    png_infop info = decoder != nullptr ? png_create_info_struct(decoder) : nullptr;
    MemoryReader reader{png.data(), static_cast<size_t>(output.st_size), 0};
    const bool decoded =
        info != nullptr &&
        decodeRows(decoder, info, &reader, page.data() + kPageImageOffset, width, height);
    // Reached on success and failure alike; it accepts null pointers, so a failed creation needs
    // no separate path.
    png_destroy_read_struct(&decoder, &info, nullptr);
    if (!decoded)
        return RC_FAILURE;
    // For 100 x 50 pixels rowBytes is 400 and the file 4096 + 20000 bytes; mapPage checks these
    // fields against the request.
    const PageHeader header{kPageMagic, width, height, rowBytes, 4};
    std::memcpy(page.data(), &header, sizeof header);
    return RC_OK;
}
