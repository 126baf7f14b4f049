// Raw PGM (P5), PPM (P6) and PAM (P7) output, row by row.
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
class NetpbmRowWriter : public ImageRowWriter {
  public:
    NetpbmRowWriter(const BitmapRecord& format, std::FILE* stream, int channels)
        : format_(format), stream_(stream), channels_(channels) {}

    bool begin(const std::string& head, std::string* error) {
        if (std::fputs(head.c_str(), stream_) < 0) {
            *error = "write failed";
            return false;
        }
        rowBytes_ = static_cast<size_t>(format_.width) * static_cast<size_t>(channels_);
        const auto height = static_cast<size_t>(std::max(format_.height, 0));
        const size_t pictureBytes = rowBytes_ * height;
        // The size is known now: a large file gets its disk booked in one go.
        obrilk::reserveWhole(fileno(stream_), static_cast<int64_t>(head.size() + pictureBytes));
        const size_t blockBytes =
            pictureBytes < kSmallPictureBytes ? kSmallBlockBytes : kBlockBytes;
        blockRows_ = std::max<size_t>(
            1, std::min(blockBytes / std::max<size_t>(rowBytes_, 1), std::max<size_t>(height, 1)));
        // One spare byte: a row of width 0 still has an address to write from. Every byte
        // written is filled first, so the block is left uninitialised.
        block_.reset(new uint8_t[rowBytes_ * blockRows_ + 1]);
        if (channels_ == 1)
            levels_ = greyLevelsOf(format_);
        return true;
    }

    bool row(const uint8_t* stored, std::string* error) override {
        uint8_t* out = block_.get() + filled_ * rowBytes_;
        if (channels_ == 1)
            greyRowOf(format_, levels_, stored, out);
        else if (channels_ == 4)
            rgbaRowOf(format_, stored, out);
        else
            rgbRowOf(format_, stored, out);
        return ++filled_ < blockRows_ || flush(error);
    }

    bool finish(std::string* error) override { return filled_ == 0 || flush(error); }

  private:
    bool flush(std::string* error) {
        const size_t bytes = filled_ * rowBytes_;
        filled_ = 0;
        if (std::fwrite(block_.get(), 1, bytes, stream_) != bytes) {
            *error = "write failed";
            return false;
        }
        return true;
    }

    BitmapRecord format_;
    std::FILE* stream_;
    int channels_;
    GreyLevels levels_{};
    size_t rowBytes_ = 0;
    size_t blockRows_ = 1;
    size_t filled_ = 0;
    std::unique_ptr<uint8_t[]> block_;
};

// "P5\nW H\n255\n" or "P6\n...".
std::string netpbmHead(const BitmapRecord& bitmap, bool grey) {
    return std::string(grey ? "P5" : "P6") + "\n" + std::to_string(bitmap.width) + " " +
           std::to_string(bitmap.height) + "\n255\n";
}

} // namespace

std::unique_ptr<ImageRowWriter> startNetpbm(const BitmapRecord& format, std::FILE* stream,
                                            OutputType type, std::string* error) {
    const bool grey = bitmapIsGrey(format);
    if (type == OutputType::Pgm && !grey) {
        *error = "the image is in colour; write it as .ppm or .png";
        return nullptr;
    }
    std::string head;
    int channels = 3;
    if (type == OutputType::Pam) {
        channels = grey ? 1 : kernelSampleLayoutOf(&format) == BITMAP_LAYOUT_RGBA ? 4 : 3;
        const char* tupleType = channels == 1 ? "GRAYSCALE" : channels == 4 ? "RGB_ALPHA" : "RGB";
        head = "P7\nWIDTH " + std::to_string(format.width) + "\nHEIGHT " +
               std::to_string(format.height) + "\nDEPTH " + std::to_string(channels) +
               "\nMAXVAL 255\nTUPLTYPE " + tupleType + "\nENDHDR\n";
    } else {
        // PGM, PPM, and PNM as whichever of the two the data needs.
        const bool asGrey = type == OutputType::Pgm || (type == OutputType::Pnm && grey);
        channels = asGrey ? 1 : 3;
        head = netpbmHead(format, asGrey);
    }
    auto writer = std::make_unique<NetpbmRowWriter>(format, stream, channels);
    if (!writer->begin(head, error))
        return nullptr;
    return writer;
}
