// The decode filters written here, and FlateDecode over zlib.
#include "filters/raster/decode_filters.h"

#include <zlib.h>

#include <array>
#include <cstring>

#include "filters/raster/dct_filter.h"

namespace {

constexpr size_t kWindow = 16 * 1024;

bool isWhite(int c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// A filter with a fixed output block and an upstream it reads from.
class BlockFilter : public ByteStream {
  public:
    explicit BlockFilter(StreamPointer source) : source_(std::move(source)) {
        cur = end = block_.data();
    }

  protected:
    // Puts up to kWindow bytes into block_; returns how many; 0 at the end of data.
    virtual size_t produce(uint8_t* out) = 0;

    StreamPointer source_;
    bool ended_ = false;

  private:
    bool fill() final {
        if (ended_)
            return false;
        const size_t made = produce(block_.data());
        cur = block_.data();
        end = cur + made;
        if (made == 0)
            ended_ = true;
        return made > 0;
    }
    std::array<uint8_t, kWindow> block_{};
};

// Pairs of hex digits; white space skipped; '>' ends the data; an odd last digit is
// followed by 0.
class AsciiHexFilter final : public BlockFilter {
  public:
    using BlockFilter::BlockFilter;

  private:
    size_t produce(uint8_t* out) override {
        size_t made = 0;
        int high = -1;
        while (made < kWindow) {
            const int c = source_->get();
            if (c < 0 || c == '>') {
                ended_ = true;
                break;
            }
            if (isWhite(c))
                continue;
            const int v = hexValue(c);
            if (v < 0)
                damaged();
            if (high < 0) {
                high = v;
            } else {
                out[made++] = static_cast<uint8_t>(high << 4 | v);
                high = -1;
            }
        }
        if (high >= 0)
            out[made++] = static_cast<uint8_t>(high << 4);
        return made;
    }
};

// Groups of five base-85 digits for four bytes, 'z' for four zeros, "~>" at the end.
class Ascii85Filter final : public BlockFilter {
  public:
    using BlockFilter::BlockFilter;

  private:
    size_t produce(uint8_t* out) override {
        size_t made = 0;
        while (made + 4 <= kWindow && !ended_) {
            uint32_t digits[5];
            int count = 0;
            while (count < 5) {
                const int c = source_->get();
                if (c < 0) {
                    ended_ = true; // the end of the file without "~>": take what came
                    break;
                }
                if (isWhite(c))
                    continue;
                if (c == '~') {
                    int next = source_->get();
                    while (next >= 0 && isWhite(next))
                        next = source_->get();
                    if (next != '>')
                        damaged();
                    ended_ = true;
                    break;
                }
                if (c == 'z' && count == 0) {
                    std::memset(out + made, 0, 4);
                    made += 4;
                    if (made + 4 > kWindow)
                        return made;
                    continue;
                }
                if (c < '!' || c > 'u')
                    damaged();
                digits[count++] = static_cast<uint32_t>(c - '!');
            }
            if (count == 1)
                damaged();
            if (count == 0)
                break;
            for (int i = count; i < 5; ++i)
                digits[i] = 84;
            uint64_t value = 0;
            for (const uint32_t digit : digits)
                value = value * 85 + digit;
            if (value > 0xFFFFFFFFu)
                damaged();
            const int bytes = count - 1;
            for (int i = 0; i < bytes; ++i)
                out[made++] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
        return made;
    }
};

// A length byte n: 0..127 copies n + 1 bytes, 129..255 repeats the next byte 257 - n times,
// 128 ends the data.
class RunLengthFilter final : public BlockFilter {
  public:
    using BlockFilter::BlockFilter;

  private:
    size_t produce(uint8_t* out) override {
        size_t made = 0;
        while (made + 128 <= kWindow) {
            const int n = source_->get();
            if (n < 0 || n == 128) {
                ended_ = true;
                break;
            }
            if (n < 128) {
                const size_t count = static_cast<size_t>(n) + 1;
                if (source_->read(out + made, count) != count) {
                    ended_ = true;
                    break;
                }
                made += count;
            } else {
                const int value = source_->get();
                if (value < 0) {
                    ended_ = true;
                    break;
                }
                const size_t count = 257 - static_cast<size_t>(n);
                std::memset(out + made, value, count);
                made += count;
            }
        }
        return made;
    }
};

// Codes of 9 to 12 bits, most significant bit first; 256 clears the table, 257 ends the
// data. With early change the code width grows one code sooner.
class LzwFilter final : public BlockFilter {
  public:
    LzwFilter(StreamPointer source, int32_t earlyChange)
        : BlockFilter(std::move(source)), early_(earlyChange != 0 ? 1 : 0) {
        reset();
    }

  private:
    static constexpr int kClear = 256;
    static constexpr int kEnd = 257;
    static constexpr int kMaxCodes = 4096;

    void reset() {
        next_ = 258;
        width_ = 9;
        previous_ = -1;
    }

    int readCode() {
        while (bitCount_ < width_) {
            const int c = source_->get();
            if (c < 0)
                return -1;
            bits_ = (bits_ << 8) | static_cast<uint32_t>(c);
            bitCount_ += 8;
        }
        bitCount_ -= width_;
        return static_cast<int>((bits_ >> bitCount_) & ((1u << width_) - 1));
    }

    // Writes the string of code into stack_ backwards; returns its length and its first byte.
    int expand(int code, uint8_t* first) {
        int length = 0;
        while (code >= 258) {
            stack_[length++] = suffix_[code];
            code = prefix_[code];
        }
        stack_[length++] = static_cast<uint8_t>(code);
        *first = static_cast<uint8_t>(code);
        return length;
    }

    size_t produce(uint8_t* out) override {
        size_t made = 0;
        // Every string fits in what is left of the block: at most kMaxCodes bytes.
        while (made + kMaxCodes <= kWindow) {
            const int code = readCode();
            if (code < 0 || code == kEnd) {
                ended_ = true;
                break;
            }
            if (code == kClear) {
                reset();
                continue;
            }
            uint8_t first = 0;
            int length = 0;
            if (previous_ < 0) {
                if (code > 255)
                    damaged();
                length = expand(code, &first);
            } else if (code < next_) {
                length = expand(code, &first);
                add(previous_, first);
            } else if (code == next_) {
                uint8_t previousFirst = 0;
                length = expand(previous_, &previousFirst);
                // The new string is the previous one plus its own first byte.
                std::memmove(stack_.data() + 1, stack_.data(), static_cast<size_t>(length));
                stack_[0] = previousFirst;
                ++length;
                first = previousFirst;
                add(previous_, first);
            } else {
                damaged();
            }
            previous_ = code;
            while (length > 0)
                out[made++] = stack_[--length];
        }
        return made;
    }

    void add(int prefix, uint8_t suffix) {
        if (next_ >= kMaxCodes)
            return; // a full table stays as it is until the writer clears it
        prefix_[next_] = static_cast<uint16_t>(prefix);
        suffix_[next_] = suffix;
        ++next_;
        if (next_ + early_ >= (1 << width_) && width_ < 12)
            ++width_;
    }

    int early_;
    int next_ = 258;
    int width_ = 9;
    int previous_ = -1;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::array<uint16_t, kMaxCodes> prefix_{};
    std::array<uint8_t, kMaxCodes> suffix_{};
    std::array<uint8_t, kMaxCodes + 1> stack_{};
};

// zlib's inflate on the source's windows; the input is handed over as it stands in the
// source's window and only what inflate used is taken from it.
class FlateFilter final : public BlockFilter {
  public:
    explicit FlateFilter(StreamPointer source) : BlockFilter(std::move(source)) {
        if (inflateInit(&z_) != Z_OK)
            throw RasterError{RC_NO_MEMORY};
    }
    ~FlateFilter() override { inflateEnd(&z_); }

  private:
    size_t produce(uint8_t* out) override {
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(kWindow);
        while (z_.avail_out > 0) {
            if (!source_->more()) {
                ended_ = true; // the data stops before the stream's end: what came is kept
                break;
            }
            z_.next_in = const_cast<Bytef*>(source_->cur);
            z_.avail_in = static_cast<uInt>(source_->end - source_->cur);
            const int status = inflate(&z_, Z_NO_FLUSH);
            source_->cur = z_.next_in;
            if (status == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (status == Z_MEM_ERROR)
                throw RasterError{RC_NO_MEMORY};
            if (status != Z_OK && status != Z_BUF_ERROR)
                damaged();
        }
        return kWindow - z_.avail_out;
    }

    z_stream z_{};
};

} // namespace

bool filterKindOf(std::string_view name, FilterKind* kind) {
    static constexpr struct {
        std::string_view name;
        FilterKind kind;
    } kNames[] = {
        {"ASCIIHexDecode", FilterKind::AsciiHex},
        {"AHx", FilterKind::AsciiHex},
        {"ASCII85Decode", FilterKind::Ascii85},
        {"A85", FilterKind::Ascii85},
        {"RunLengthDecode", FilterKind::RunLength},
        {"RL", FilterKind::RunLength},
        {"LZWDecode", FilterKind::Lzw},
        {"LZW", FilterKind::Lzw},
        {"FlateDecode", FilterKind::Flate},
        {"Fl", FilterKind::Flate},
        {"DCTDecode", FilterKind::Dct},
        {"DCT", FilterKind::Dct},
    };
    for (const auto& entry : kNames) {
        if (entry.name == name) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

const char* filterLabel(FilterKind kind) {
    switch (kind) {
    case FilterKind::AsciiHex:
        return "ASCIIHex";
    case FilterKind::Ascii85:
        return "ASCII85";
    case FilterKind::RunLength:
        return "RunLength";
    case FilterKind::Lzw:
        return "LZW";
    case FilterKind::Flate:
        return "Flate";
    case FilterKind::Dct:
        return "DCT";
    }
    return "?";
}

StreamPointer makeDecodeFilter(FilterKind kind, StreamPointer source, const FilterParams& params) {
    switch (kind) {
    case FilterKind::AsciiHex:
        return std::make_shared<AsciiHexFilter>(std::move(source));
    case FilterKind::Ascii85:
        return std::make_shared<Ascii85Filter>(std::move(source));
    case FilterKind::RunLength:
        return std::make_shared<RunLengthFilter>(std::move(source));
    case FilterKind::Lzw:
        return std::make_shared<LzwFilter>(std::move(source), params.earlyChange);
    case FilterKind::Flate:
        return std::make_shared<FlateFilter>(std::move(source));
    case FilterKind::Dct:
        return makeDctFilter(std::move(source));
    }
    refuse();
}
