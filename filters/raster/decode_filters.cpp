// The decode filters written here, and FlateDecode over zlib.
#include "filters/raster/decode_filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "filters/raster/base85_groups.h"
#include "filters/raster/dct_filter.h"

namespace {

constexpr size_t kWindow = 16 * 1024;

// A filter with a fixed output block and an upstream it reads from. A read of at least
// minRoom bytes while the block is empty is decoded straight into the reader's buffer.
class BlockFilter : public ByteStream {
  public:
    BlockFilter(StreamPointer source, size_t minRoom)
        : source_(std::move(source)), minRoom_(minRoom) {
        cur = end = block_.data();
    }

  protected:
    // Puts up to room bytes (room >= minRoom) into out; returns how many; 0 at the end of
    // data.
    virtual size_t produce(uint8_t* out, size_t room) = 0;

    StreamPointer source_;
    bool ended_ = false;

  private:
    bool fill() final {
        if (ended_)
            return false;
        const size_t made = produce(block_.data(), kWindow);
        cur = block_.data();
        end = cur + made;
        if (made == 0)
            ended_ = true;
        return made > 0;
    }
    size_t fillInto(uint8_t* out, size_t room) final {
        if (room < minRoom_)
            return SIZE_MAX;
        if (ended_)
            return 0;
        const size_t made = produce(out, room);
        if (made == 0)
            ended_ = true;
        return made;
    }
    size_t minRoom_;
    std::array<uint8_t, kWindow> block_{};
};

// Moves the source to just after the first byte equal to mark; false when the data ends
// first.
bool skipPast(ByteStream& source, uint8_t mark) {
    while (source.more()) {
        const void* found =
            std::memchr(source.cur, mark, static_cast<size_t>(source.end - source.cur));
        if (found != nullptr) {
            source.cur = static_cast<const uint8_t*>(found) + 1;
            return true;
        }
        source.cur = source.end;
    }
    return false;
}

// Pairs of hex digits; white space skipped; '>' ends the data; an odd last digit is
// followed by 0.
class AsciiHexFilter final : public BlockFilter {
  public:
    explicit AsciiHexFilter(StreamPointer source) : BlockFilter(std::move(source), 1) {}

  private:
    size_t produce(uint8_t* out, size_t room) override {
        const uint8_t* const digits = kHexDigits.value;
        size_t made = 0;
        while (made < room && !ended_) {
            if (!source_->more()) {
                ended_ = true;
                break;
            }
            const uint8_t* p = source_->cur;
            const uint8_t* const e = source_->end;
            while (p < e && made < room) {
                const uint8_t c = *p++;
                const uint8_t v = digits[c];
                if (v != kNotHexDigit) {
                    if (high_ < 0) {
                        high_ = v;
                    } else {
                        out[made++] = static_cast<uint8_t>(high_ << 4 | v);
                        high_ = -1;
                    }
                } else if (c == '>') {
                    ended_ = true;
                    break;
                } else if (!isPsWhite(c)) {
                    source_->cur = p;
                    damaged();
                }
            }
            source_->cur = p;
        }
        if (ended_ && high_ >= 0 && made < room) {
            out[made++] = static_cast<uint8_t>(high_ << 4);
            high_ = -1;
        }
        return made;
    }
    // The data ends at the first '>': nothing else in it can end it.
    void skipToEnd() override {
        if (!ended_)
            (void)skipPast(*source_, '>');
        ended_ = true;
        cur = end;
    }

    int high_ = -1;
};

void putBigEndian(uint8_t* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Groups of five base-85 digits for four bytes, 'z' for four zeros, "~>" at the end.
class Ascii85Filter final : public BlockFilter {
  public:
    explicit Ascii85Filter(StreamPointer source) : BlockFilter(std::move(source), 4) {}

  private:
    size_t produce(uint8_t* out, size_t room) override {
        size_t made = 0;
        while (made + 4 <= room && !ended_) {
            if (!source_->more()) {
                ended_ = true; // the end of the file without "~>": take what came
                made += endGroup(out + made);
                break;
            }
            const uint8_t* p = source_->cur;
            const uint8_t* const e = source_->end;
            if (count_ == 0) {
                // Whole groups while the bytes are digits.
                const size_t groups =
                    decodeBase85Groups(p, static_cast<size_t>(e - p), out + made, room - made);
                p += 5 * groups;
                made += 4 * groups;
                // Then a group that white space (a line end) splits, when it is all here.
                if (made + 4 <= room && gatherSplitGroup(&p, e, out + made)) {
                    made += 4;
                    source_->cur = p;
                    continue;
                }
            }
            source_->cur = p;
            if (p == e || made + 4 > room)
                continue;
            // One byte: white space, a mark, or a digit of a group that a line end splits.
            const uint8_t c = *source_->cur++;
            if (isPsWhite(c))
                continue;
            if (c == '~') {
                expectEndMark();
                ended_ = true;
                made += endGroup(out + made);
                break;
            }
            if (c == 'z' && count_ == 0) {
                std::memset(out + made, 0, 4);
                made += 4;
                continue;
            }
            if (c < '!' || c > 'u')
                damaged();
            digits_[count_++] = static_cast<uint32_t>(c - '!');
            if (count_ == 5) {
                putBigEndian(out + made, groupValue(), 4);
                made += 4;
                count_ = 0;
            }
        }
        return made;
    }

    // Five digits from *p on past white space, before the window's end, decoded into out;
    // false (and nothing taken) for anything else, which the byte-by-byte path then takes.
    static bool gatherSplitGroup(const uint8_t** p, const uint8_t* e, uint8_t* out) {
        uint64_t value = 0;
        int digits = 0;
        const uint8_t* q = *p;
        for (; q < e && digits < 5; ++q) {
            if (*q >= '!' && *q <= 'u') {
                value = value * 85 + static_cast<uint64_t>(*q - '!');
                ++digits;
            } else if (!isPsWhite(*q)) {
                return false;
            }
        }
        if (digits < 5 || value > 0xFFFFFFFFu)
            return false;
        putBigEndian(out, static_cast<uint32_t>(value), 4);
        *p = q;
        return true;
    }

    // The value of the group in digits_, padded with the highest digit.
    uint32_t groupValue() {
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i)
            value = value * 85 + (i < count_ ? digits_[i] : 84);
        if (value > 0xFFFFFFFFu)
            damaged();
        return static_cast<uint32_t>(value);
    }

    // The bytes of a last, short group at the end of the data.
    size_t endGroup(uint8_t* out) {
        if (count_ == 0)
            return 0;
        if (count_ == 1)
            damaged();
        const int bytes = count_ - 1;
        putBigEndian(out, groupValue(), bytes);
        count_ = 0;
        return static_cast<size_t>(bytes);
    }

    // After a '~': white space, then the '>' that ends the data.
    void expectEndMark() {
        int next = source_->get();
        while (next >= 0 && isPsWhite(next))
            next = source_->get();
        if (next != '>')
            damaged();
    }

    // The data ends at the first '~', which must come before '>'.
    void skipToEnd() override {
        if (!ended_ && skipPast(*source_, '~'))
            expectEndMark();
        ended_ = true;
        count_ = 0;
        cur = end;
    }

    uint32_t digits_[5] = {};
    int count_ = 0;
};

// A length byte n: 0..127 copies n + 1 bytes, 129..255 repeats the next byte 257 - n times,
// 128 ends the data.
class RunLengthFilter final : public BlockFilter {
  public:
    explicit RunLengthFilter(StreamPointer source) : BlockFilter(std::move(source), 128) {}

  private:
    size_t produce(uint8_t* out, size_t room) override {
        size_t made = 0;
        while (made + 128 <= room) {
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
        : BlockFilter(std::move(source), kMaxCodes), early_(earlyChange != 0 ? 1 : 0) {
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

    size_t produce(uint8_t* out, size_t room) override {
        size_t made = 0;
        // Every string fits in what is left of the room: at most kMaxCodes bytes.
        while (made + kMaxCodes <= room) {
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
    explicit FlateFilter(StreamPointer source) : BlockFilter(std::move(source), 1) {
        if (inflateInit(&z_) != Z_OK)
            throw RasterError{RC_NO_MEMORY};
    }
    ~FlateFilter() override { inflateEnd(&z_); }

  private:
    size_t produce(uint8_t* out, size_t room) override {
        room = std::min<size_t>(room, UINT_MAX);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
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
        return room - z_.avail_out;
    }

    z_stream z_{};
};

// TIFF's predictor 2 undone, row by row, over the samples of the filter below it.
class HorizontalPredictor final : public ByteStream {
  public:
    HorizontalPredictor(StreamPointer source, int32_t colors, int32_t columns)
        : source_(std::move(source)), colors_(static_cast<size_t>(colors)),
          row_(static_cast<size_t>(colors) * static_cast<size_t>(columns)) {
        cur = end = row_.data();
    }

  private:
    bool fill() override {
        // A row cut short by the end of the data is undone as far as it goes.
        const size_t got = source_->read(row_.data(), row_.size());
        for (size_t i = colors_; i < got; ++i)
            row_[i] = static_cast<uint8_t>(row_[i] + row_[i - colors_]);
        cur = row_.data();
        end = cur + got;
        return got > 0;
    }

    StreamPointer source_;
    size_t colors_;
    std::vector<uint8_t> row_;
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

const char* filterEndMark(FilterKind kind) {
    return kind == FilterKind::Ascii85 ? "~>" : kind == FilterKind::AsciiHex ? ">" : nullptr;
}

namespace {

StreamPointer withPredictor(StreamPointer decoded, const FilterParams& params) {
    if (params.predictor == 1)
        return decoded;
    return std::make_shared<HorizontalPredictor>(std::move(decoded), params.colors, params.columns);
}

} // namespace

StreamPointer makeDecodeFilter(FilterKind kind, StreamPointer source, const FilterParams& params) {
    switch (kind) {
    case FilterKind::AsciiHex:
        return std::make_shared<AsciiHexFilter>(std::move(source));
    case FilterKind::Ascii85:
        return std::make_shared<Ascii85Filter>(std::move(source));
    case FilterKind::RunLength:
        return std::make_shared<RunLengthFilter>(std::move(source));
    case FilterKind::Lzw:
        return withPredictor(std::make_shared<LzwFilter>(std::move(source), params.earlyChange),
                             params);
    case FilterKind::Flate:
        return withPredictor(std::make_shared<FlateFilter>(std::move(source)), params);
    case FilterKind::Dct:
        return makeDctFilter(std::move(source));
    }
    refuse();
}
