// Raw PGM (P5), PPM (P6) and PAM (P7) output, row by row.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/disk_reserve.h"
#include "host/obrilk.h"
#include "host/quiet_thread.h"

namespace {

// Rows are gathered into blocks before each write: a write per row of a large picture costs
// thousands of system calls, and a block of 256 KiB stays in the cache. Each fresh page of the
// block costs a fault, though (about 3 us on a virtual machine), so pictures of less than 2 MiB,
// whose few more writes cost less than that, use 64 KiB.
constexpr size_t kBlockBytes = size_t{256} << 10;
constexpr size_t kSmallBlockBytes = size_t{64} << 10;
constexpr size_t kSmallPictureBytes = size_t{2} << 20;

// From this size on, a file's blocks are written by a thread of their own while the next block
// is filled: the writes into the page cache (a fifth of a large load) then overlap the decoding.
// Below it, starting and waking the thread costs more than the overlap gains (0.1-0.5 ms more
// at 1 and 2 MiB, 0.1-0.2 ms less at 4 MiB).
constexpr size_t kWriteBehindBytes = size_t{4} << 20;
bool gWriteBehind = true;

// Writes a stream's blocks in turn on a thread of its own. Only regular files: a pipe or a
// device may hold a write indefinitely, or raise SIGPIPE on the writing thread, and the tool's
// handler for that belongs on the main thread.
class BlockWriter {
  public:
    static constexpr int kBlocks = 2;

    BlockWriter(std::FILE* stream, size_t blockBytes) : stream_(stream) {
        for (auto& block : blocks_)
            block.reset(new uint8_t[blockBytes]);
    }

    // False when no thread could be had; the caller then writes the blocks itself.
    bool start() {
        try {
            thread_ = obrilk::quietThread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~BlockWriter() {
        // Without finish (a failed load): what is queued is of no use, and only the write in
        // progress is waited for.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = abandoned_ = true;
        }
        queued_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    uint8_t* filling() { return blocks_[filling_].get(); }

    // Queues the block being filled and returns the next to fill, once its last write is done;
    // null, with errno the write's, when a write has failed.
    uint8_t* hand(size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (failure_ != 0)
            return failed();
        bytes_[filling_] = bytes;
        ++pending_;
        filling_ = (filling_ + 1) % kBlocks;
        queued_.notify_one();
        written_.wait(lock, [this] { return pending_ < kBlocks || failure_ != 0; });
        return failure_ != 0 ? failed() : filling();
    }

    // Waits for every queued block; false, with errno the write's, when one failed.
    bool finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_one();
        if (thread_.joinable())
            thread_.join();
        if (failure_ == 0)
            return true;
        failed();
        return false;
    }

  private:
    // The calling thread's errno is what the caller reports the failure by.
    uint8_t* failed() const {
        errno = failure_;
        return nullptr;
    }

    void run() {
        int block = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return pending_ > 0 || stopping_; });
            if (pending_ == 0 || abandoned_)
                return;
            const size_t bytes = bytes_[block];
            lock.unlock();
            const bool written = std::fwrite(blocks_[block].get(), 1, bytes, stream_) == bytes;
            const int reason = errno;
            lock.lock();
            if (!written)
                failure_ = reason != 0 ? reason : EIO;
            --pending_;
            block = (block + 1) % kBlocks;
            written_.notify_one();
            if (!written)
                return;
        }
    }

    std::FILE* stream_;
    std::unique_ptr<uint8_t[]> blocks_[kBlocks];
    size_t bytes_[kBlocks] = {};
    int filling_ = 0; // the main thread's
    std::mutex mutex_;
    std::condition_variable queued_;  // a block queued, or stopping_
    std::condition_variable written_; // a write done, or failure_
    int pending_ = 0;                 // blocks queued or being written
    int failure_ = 0;                 // errno of the write that failed
    bool stopping_ = false;
    bool abandoned_ = false;
    std::thread thread_;
};

bool isRegularFile(std::FILE* stream) {
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

// channels: 1 grey rows, 3 RGB rows, 4 RGBA rows, after the header. Grey rows of a picture that
// is not grey by its format (RGB that happens to hold greys only, as a page drawn in black and
// white is) are taken from its RGB rows, and the first pixel in colour ends the file: the grey
// of a colour would lose it. The output is committed only once complete, so the refusal leaves
// nothing, and the picture is never held to decide beforehand.
class NetpbmRowWriter : public ImageRowWriter {
  public:
    NetpbmRowWriter(const BitmapRecord& format, std::FILE* stream, int channels,
                    const std::string& source)
        : format_(format), stream_(stream), channels_(channels), source_(source),
          fromRgb_(channels == 1 && !bitmapIsGrey(format)) {}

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
        const size_t bufferBytes = rowBytes_ * blockRows_ + 1;
        if (gWriteBehind && pictureBytes >= kWriteBehindBytes && isRegularFile(stream_)) {
            writer_ = std::make_unique<BlockWriter>(stream_, bufferBytes);
            if (writer_->start())
                out_ = writer_->filling();
            else
                writer_.reset();
        }
        if (writer_ == nullptr) {
            block_.reset(new uint8_t[bufferBytes]);
            out_ = block_.get();
        }
        if (fromRgb_)
            rgb_.reset(new uint8_t[3 * static_cast<size_t>(format_.width) + 1]);
        else if (channels_ == 1)
            levels_ = greyLevelsOf(format_);
        return true;
    }

    bool row(const uint8_t* stored, std::string* error) override {
        uint8_t* out = out_ + filled_ * rowBytes_;
        if (fromRgb_) {
            if (!greyOfRgb(stored, out, error))
                return false;
        } else if (channels_ == 1)
            greyRowOf(format_, levels_, stored, out);
        else if (channels_ == 4)
            rgbaRowOf(format_, stored, out);
        else
            rgbRowOf(format_, stored, out);
        return ++filled_ < blockRows_ || flush(error);
    }

    bool finish(std::string* error) override {
        if (filled_ != 0 && !flush(error))
            return false;
        if (writer_ != nullptr && !writer_->finish()) {
            *error = "write failed";
            return false;
        }
        return true;
    }

  private:
    bool greyOfRgb(const uint8_t* stored, uint8_t* out, std::string* error) {
        rgbRowOf(format_, stored, rgb_.get());
        const uint8_t* p = rgb_.get();
        for (int32_t x = 0; x < format_.width; ++x, p += 3) {
            if (p[0] != p[1] || p[1] != p[2]) {
                *error = (source_.empty() ? std::string("the image") : source_) +
                         " has colour (pixel " + std::to_string(x) + ", " + std::to_string(rows_) +
                         " is " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                         std::to_string(p[2]) +
                         "), which PGM cannot hold; write it as .ppm or .png";
                return false;
            }
            out[x] = p[0];
        }
        ++rows_;
        return true;
    }

    bool flush(std::string* error) {
        const size_t bytes = filled_ * rowBytes_;
        filled_ = 0;
        if (writer_ != nullptr) {
            uint8_t* next = writer_->hand(bytes);
            if (next != nullptr) {
                out_ = next;
                return true;
            }
        } else if (std::fwrite(out_, 1, bytes, stream_) == bytes) {
            return true;
        }
        *error = "write failed";
        return false;
    }

    BitmapRecord format_;
    std::FILE* stream_;
    int channels_;
    std::string source_;
    bool fromRgb_;
    std::unique_ptr<uint8_t[]> rgb_; // an RGB row, for fromRgb_
    int32_t rows_ = 0;               // rows taken so far, for fromRgb_
    GreyLevels levels_{};
    size_t rowBytes_ = 0;
    size_t blockRows_ = 1;
    size_t filled_ = 0;
    std::unique_ptr<uint8_t[]> block_; // without a writer thread
    std::unique_ptr<BlockWriter> writer_;
    uint8_t* out_ = nullptr; // the block being filled
};

// "P5\nW H\n255\n" or "P6\n...".
std::string netpbmHead(const BitmapRecord& bitmap, bool grey) {
    return std::string(grey ? "P5" : "P6") + "\n" + std::to_string(bitmap.width) + " " +
           std::to_string(bitmap.height) + "\n255\n";
}

} // namespace

void allowWriteBehind(bool allowed) {
    gWriteBehind = allowed;
}

std::unique_ptr<ImageRowWriter> startNetpbm(const BitmapRecord& format, std::FILE* stream,
                                            OutputType type, const std::string& source,
                                            std::string* error) {
    const bool grey = bitmapIsGrey(format);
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
    auto writer = std::make_unique<NetpbmRowWriter>(format, stream, channels, source);
    if (!writer->begin(head, error))
        return nullptr;
    return writer;
}
