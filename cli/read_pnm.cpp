// PBM, PGM and PPM input: raw (P4, P5, P6) and plain (P1, P2, P3), any maxval up to 65535,
// scaled to 8 bits; PBM's black and white become grey levels 0 and 255. Read a row at a time.
#include <cctype>
#include <cstdint>
#include <vector>

#include "cli/netpbm_rows.h"

namespace {

// Skips blanks and comments; the first character after them.
int skipBlanks(std::FILE* stream) {
    int c = std::getc(stream);
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r')
                c = std::getc(stream);
        }
        c = std::getc(stream);
    }
    return c;
}

// Skips blanks and comments, then reads one decimal number; -1 when there is none.
long long readNumber(std::FILE* stream) {
    int c = skipBlanks(stream);
    if (c == EOF || !std::isdigit(c))
        return -1;
    long long value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return -1;
        c = std::getc(stream);
    }
    if (c != EOF)
        std::ungetc(c, stream);
    return value;
}

class PnmRows : public NetpbmRows {
  public:
    explicit PnmRows(std::FILE* stream) : NetpbmRows(stream) {}

    bool open(std::string* error) {
        char magic[2] = {};
        if (std::fread(magic, 1, 2, stream_) != 2) {
            *error = "not a PBM, PGM or PPM file";
            return false;
        }
        plain_ = magic[1] == '1' || magic[1] == '2' || magic[1] == '3';
        bits_ = magic[1] == '1' || magic[1] == '4';
        const bool colour = magic[1] == '3' || magic[1] == '6';
        const long long width = readNumber(stream_);
        const long long height = readNumber(stream_);
        maxval_ = bits_ ? 1 : readNumber(stream_);
        if (width < 0 || height < 0 || maxval_ < 1 || maxval_ > 65535) {
            *error = "bad PBM/PGM/PPM header";
            return false;
        }
        // Exactly one blank ends the header of a raw file; the samples follow.
        const int separator = std::getc(stream_);
        if (separator == EOF || !std::isspace(separator)) {
            *error = "bad PBM/PGM/PPM header";
            return false;
        }
        format_.storage = BITMAP_STORAGE_NONE;
        if (!initInputBitmap(&format_, width, height, colour ? 24 : 8, error))
            return false;
        samples_ = static_cast<size_t>(width) * (colour ? 3 : 1);
        return samplesBegin(error);
    }

    bool next(uint8_t* row, std::string* error) override {
        if (row_ >= format_.height || !readSamples(row)) {
            *error = truncated();
            return false;
        }
        ++row_;
        return true;
    }

  private:
    // A PBM row: 1 is black. Plain rows are digits with or without blanks between them; raw
    // rows are packed eight pixels a byte, first pixel in the high bit.
    bool readBits(uint8_t* out) {
        if (plain_) {
            for (size_t i = 0; i < samples_; ++i) {
                const int c = skipBlanks(stream_);
                if (c != '0' && c != '1')
                    return false;
                out[i] = c == '1' ? 0 : 255;
            }
            return true;
        }
        raw_.resize((samples_ + 7) / 8);
        if (std::fread(raw_.data(), 1, raw_.size(), stream_) != raw_.size())
            return false;
        for (size_t i = 0; i < samples_; ++i)
            out[i] = (raw_[i / 8] >> (7 - i % 8) & 1) != 0 ? 0 : 255;
        return true;
    }

    // Reads one row's samples into out, 8 bits each.
    bool readSamples(uint8_t* out) {
        if (bits_)
            return readBits(out);
        if (!plain_ && maxval_ == 255)
            return std::fread(out, 1, samples_, stream_) == samples_;
        if (plain_) {
            for (size_t i = 0; i < samples_; ++i) {
                const long long v = readNumber(stream_);
                if (v < 0)
                    return false;
                out[i] = scaled(v);
            }
            return true;
        }
        const size_t width = maxval_ > 255 ? 2 : 1;
        raw_.resize(samples_ * width);
        if (std::fread(raw_.data(), 1, raw_.size(), stream_) != raw_.size())
            return false;
        for (size_t i = 0; i < samples_; ++i)
            out[i] = scaled(width == 2 ? (raw_[2 * i] << 8 | raw_[2 * i + 1]) : raw_[i]);
        return true;
    }

    bool plain_ = false;
    bool bits_ = false; // PBM
    size_t samples_ = 0;
    std::vector<uint8_t> raw_;
};

} // namespace

std::unique_ptr<ImageRows> openPnmRows(std::FILE* stream, std::string* error) {
    return openStreamRows<PnmRows>(stream, error);
}
