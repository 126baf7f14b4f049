// DCTDecode over libjpeg. libjpeg reports errors through a callback that must not return;
// it jumps back to the call that failed, which turns the jump into RC_BAD_FORMAT.
#include "filters/raster/dct_filter.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <vector>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}
void onJpegMessage(j_common_ptr, int) {}

// libjpeg's source manager over a ByteStream: libjpeg reads the stream's window in place.
struct StreamSource {
    jpeg_source_mgr manager;
    ByteStream* stream;
    bool fake;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    source->stream->cur = source->stream->end; // what libjpeg had is used up
    if (!source->stream->more()) {
        // Truncated: libjpeg gets an end-of-image mark and warns; rows after the end come grey,
        // but the filter stops at the truncation, so none of them is delivered.
        source->fake = true;
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = source->stream->cur;
    source->manager.bytes_in_buffer =
        static_cast<size_t>(source->stream->end - source->stream->cur);
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0)
            (void)fillInput(info);
        const long step = std::min<long>(count, static_cast<long>(source->manager.bytes_in_buffer));
        source->manager.next_input_byte += step;
        source->manager.bytes_in_buffer -= static_cast<size_t>(step);
        count -= step;
        if (source->fake)
            return;
    }
}

void termSource(j_decompress_ptr) {}

class DctFilter final : public ByteStream {
  public:
    explicit DctFilter(StreamPointer source) : source_(std::move(source)) {
        info_.err = jpeg_std_error(&error_.manager);
        error_.manager.error_exit = onJpegError;
        error_.manager.emit_message = onJpegMessage;
        if (setjmp(error_.jump) != 0)
            throw RasterError{RC_NO_MEMORY};
        jpeg_create_decompress(&info_);
        created_ = true;
        src_.manager.init_source = initSource;
        src_.manager.fill_input_buffer = fillInput;
        src_.manager.skip_input_data = skipInput;
        src_.manager.resync_to_restart = jpeg_resync_to_restart;
        src_.manager.term_source = termSource;
        src_.stream = source_.get();
        info_.src = &src_.manager;
        cur = end = nullptr;
    }
    ~DctFilter() override {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }

  private:
    // Reads the header and starts decompression, on the first fill.
    void start() {
        if (started_ || finished_)
            return;
        if (setjmp(error_.jump) != 0)
            damaged();
        src_.manager.next_input_byte = source_->cur;
        src_.manager.bytes_in_buffer = static_cast<size_t>(source_->end - source_->cur);
        if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK)
            damaged();
        // Samples as stored: CMYK stays CMYK (Adobe's inverted form included), three
        // components are converted from YCbCr where the stream says so, as the filter does.
        if (info_.num_components == 4)
            info_.out_color_space = JCS_CMYK;
        else if (info_.num_components == 3)
            info_.out_color_space = JCS_RGB;
        else if (info_.num_components == 1)
            info_.out_color_space = JCS_GRAYSCALE;
        else
            damaged();
        jpeg_start_decompress(&info_);
        started_ = true;
        line_.resize(static_cast<size_t>(info_.output_width) * info_.output_components);
    }

    bool fill() override {
        start();
        if (finished_)
            return false;
        if (setjmp(error_.jump) != 0)
            damaged();
        if (info_.output_scanline >= info_.output_height || src_.fake) {
            finish();
            return false;
        }
        JSAMPROW row = line_.data();
        const JDIMENSION before = info_.output_scanline;
        (void)jpeg_read_scanlines(&info_, &row, 1);
        if (info_.output_scanline == before || src_.fake) {
            // libjpeg made the row up after the data ended: it is not delivered.
            finish();
            return false;
        }
        syncSource();
        cur = line_.data();
        end = cur + line_.size();
        return true;
    }

    // Gives back to the source what libjpeg has not read, so that the file goes on from the
    // byte after the stream.
    void syncSource() {
        if (!src_.fake)
            source_->cur = src_.manager.next_input_byte;
    }

    void finish() {
        if (!finished_ && !src_.fake && setjmp(error_.jump) == 0)
            (void)jpeg_finish_decompress(&info_);
        syncSource();
        finished_ = true;
    }

    StreamPointer source_;
    jpeg_decompress_struct info_{};
    ErrorJump error_{};
    StreamSource src_{};
    bool created_ = false;
    bool started_ = false;
    bool finished_ = false;
    std::vector<uint8_t> line_;
};

} // namespace

StreamPointer makeDctFilter(StreamPointer source) {
    return std::make_shared<DctFilter>(std::move(source));
}
