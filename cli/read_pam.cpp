// PAM input (P7): depth 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha, whatever the tuple
// type says, any maxval up to 65535 scaled to 8 bits. Alpha is kept (a 32-bit RGBA layout, as
// PNG with transparency gives) for the save to compose over white. Read a row at a time.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/netpbm_rows.h"

namespace {

// One header line's words, blanks and comments skipped; false at the end of the file.
bool readHeaderLine(std::FILE* stream, std::string* key, std::string* value) {
    std::string line;
    for (;;) {
        line.clear();
        int c = std::getc(stream);
        while (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            // Bounds the memory a file without line ends can take; a longer line counts as a
            // failed header.
            if (line.size() > 1024)
                return false;
            c = std::getc(stream);
        }
        // A comment may also follow a value: "WIDTH 640 # px" is cut to "WIDTH 640 " and gives the
        // key WIDTH and the value 640.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            const size_t end = line.find_first_of(" \t\r", first);
            *key = line.substr(first, end - first);
            // A key standing alone, such as ENDHDR, gets an empty value; blanks inside a value are
            // kept.
            const size_t from =
                end == std::string::npos ? end : line.find_first_not_of(" \t\r", end);
            *value = from == std::string::npos ? "" : line.substr(from);
            // Trailing blanks, including the carriage return of a CRLF line, must go, since
            // wholeNumber refuses anything but digits.
            while (!value->empty() && std::isspace(static_cast<unsigned char>(value->back())))
                value->pop_back();
            return true;
        }
        // Tested only after the line has been looked at, so a last line without a newline still
        // counts.
        if (c == EOF)
            return false;
    }
}

// Gives -1 for empty text, a sign, a blank or more than ten digits; the length limit also keeps
// the sum well within long long.
long long wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 10)
        return -1;
    long long value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

class PamRows : public NetpbmRows {
  public:
    explicit PamRows(std::FILE* stream) : NetpbmRows(stream) {}

    bool open(std::string* error) {
        char magic[3] = {};
        if (std::fread(magic, 1, 3, stream_) != 3 || std::memcmp(magic, "P7\n", 3) != 0) {
            *error = "not a PAM file";
            return false;
        }
        // Starting at -1 lets the range check below catch a missing line and a malformed number
        // alike.
        long long width = -1;
        long long height = -1;
        std::string key;
        std::string value;
        for (;;) {
            if (!readHeaderLine(stream_, &key, &value)) {
                *error = "bad PAM header: no ENDHDR";
                return false;
            }
            // The line was read up to and including its newline, so the stream now stands at the
            // first sample byte. Unknown keys are passed over, and a repeated key keeps its last
            // value.
            if (key == "ENDHDR")
                break;
            if (key == "WIDTH")
                width = wholeNumber(value);
            else if (key == "HEIGHT")
                height = wholeNumber(value);
            else if (key == "DEPTH")
                depth_ = wholeNumber(value);
            else if (key == "MAXVAL")
                maxval_ = wholeNumber(value);
        }
        if (width < 0 || height < 0 || depth_ < 1 || depth_ > 4 || maxval_ < 1 || maxval_ > 65535) {
            *error = "bad PAM header: WIDTH, HEIGHT, DEPTH 1 to 4 and MAXVAL 1 to 65535 needed";
            return false;
        }
        const bool alpha = depth_ == 2 || depth_ == 4;
        format_.storage = BITMAP_STORAGE_NONE;
        // Depth 2 also asks for 32 bits, because next() spreads its grey over red, green and blue.
        if (!initInputBitmap(&format_, width, height, alpha ? 32 : depth_ == 3 ? 24 : 8, error))
            return false;
        // Four bytes a pixel could equally be CMYK, so the layout has to say that the last one is
        // alpha.
        if (alpha)
            format_.sampleLayout = BITMAP_LAYOUT_RGBA;
        greyType_ = depth_ == 2;
        sampleBytes_ = maxval_ > 255 ? 2 : 1;
        // Holds one row as the file stores it, which can differ in size from the row given out:
        // 100 grey and alpha pixels at maxval 65535 take 400 bytes here, at maxval 255 only 200,
        // and 400 in the output either way.
        raw_.resize(static_cast<size_t>(width) * static_cast<size_t>(depth_) * sampleBytes_);
        return samplesBegin(error);
    }

    bool next(uint8_t* row, std::string* error) override {
        // The row count is tested first, so nothing is read past the last row. On a short read the
        // caller's row is left untouched.
        if (row_ >= format_.height ||
            std::fread(raw_.data(), 1, raw_.size(), stream_) != raw_.size()) {
            *error = truncated();
            return false;
        }
        const size_t width = static_cast<size_t>(format_.width);
        for (size_t x = 0; x < width; ++x) {
            uint8_t tuple[4];
            // Samples are numbered across the row: pixel 2 of an RGB file takes samples 6, 7 and
            // 8.
            for (long long k = 0; k < depth_; ++k)
                tuple[k] = sample(x * static_cast<size_t>(depth_) + static_cast<size_t>(k));
            uint8_t* out = row + x * static_cast<size_t>(format_.bitsPerPixel / 8);
            switch (depth_) {
            case 1:
                out[0] = tuple[0];
                break;
            case 2:
                out[0] = out[1] = out[2] = tuple[0];
                out[3] = tuple[1];
                break;
            default:
                std::memcpy(out, tuple, static_cast<size_t>(depth_));
                break;
            }
            // Set as rows go by, so a picture whose first translucent pixel is in its last row is
            // known as such only after that row.
            if ((depth_ == 2 || depth_ == 4) && out[3] != 255)
                facts_.transparency = 1;
        }
        ++row_;
        return true;
    }

  private:
    // i counts samples, not bytes. Two-byte samples have the high byte first: bytes 1 and 2 make
    // 258 before scaling.
    uint8_t sample(size_t i) const {
        return scaled(sampleBytes_ == 2 ? (raw_[2 * i] << 8 | raw_[2 * i + 1]) : raw_[i]);
    }

    long long depth_ = -1;
    size_t sampleBytes_ = 1;
    std::vector<uint8_t> raw_;
};

} // namespace

std::unique_ptr<ImageRows> openPamRows(std::FILE* stream, std::string* error) {
    return openStreamRows<PamRows>(stream, error);
}
