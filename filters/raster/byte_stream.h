// Pull streams of bytes: the file being read, strings, and the decode filters stacked on them.
// A stream exposes a window [cur, end) of bytes it has ready; a reader takes bytes from the
// window and calls fill() when it is empty. Faults are thrown as RasterError, so that a
// decoder deep in a filter chain ends the whole load with one result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "eps/kernel/kernel.h"
#include "eps/load/hex_pairs.h"

// Ends evaluation or decoding with a result code: RC_FAILURE for "not sure, let the chain
// ask the next module", RC_BAD_FORMAT for damaged data, RC_READ_FAILED for a kernel read
// error, RC_NO_MEMORY.
struct RasterError {
    int32_t result;
};

[[noreturn]] inline void refuse() {
    throw RasterError{RC_FAILURE};
}
[[noreturn]] inline void damaged() {
    throw RasterError{RC_BAD_FORMAT};
}

// Value of a hex digit, -1 for any other byte.
[[nodiscard]] inline int hexValue(int c) {
    if (c < 0 || c > 255)
        return -1;
    const uint8_t v = kHexDigits.value[c];
    return v == kNotHexDigit ? -1 : v;
}

// True for the PostScript white-space characters.
[[nodiscard]] inline bool isPsWhite(int c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Makes at least one more byte ready; false at the end of the data.
    [[nodiscard]] bool more() { return cur < end || fill(); }
    // The next byte, or -1 at the end.
    int get() { return cur < end || fill() ? *cur++ : -1; }
    // Copies up to count bytes; returns how many came (fewer only at the end).
    size_t read(uint8_t* out, size_t count);
    // Reads to the end of the data, discarding it.
    void drain();
    // Goes to the end of the data as cheaply as the stream can find it: a text filter looks
    // for its end-of-data mark without decoding; the others decode and discard (drain).
    virtual void skipToEnd() { drain(); }
    // Gives back the byte get() just returned. Only the file and memory streams keep it in
    // their window; the scanner reads only those.
    void unget() { --cur; }

    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;

  protected:
    // Refills the window; false at the end of the data. Called only when it is empty.
    [[nodiscard]] virtual bool fill() = 0;
    // Writes up to room bytes of the data straight into out, for a read of at least that many
    // while the window is empty; 0 at the end of the data. Streams that cannot (the default)
    // answer SIZE_MAX, and read() goes through the window.
    virtual size_t fillInto(uint8_t*, size_t) { return SIZE_MAX; }
};

// The file, read through the kernel in blocks. Besides the window, one byte just taken can be
// given back (the scanner's look-ahead), because it is still in the window.
class KernelFileStream final : public ByteStream {
  public:
    KernelFileStream(KernelHandle handle, int64_t length);
    // Bytes taken from the file so far.
    [[nodiscard]] int64_t position() const { return consumed_ - (end - cur); }
    [[nodiscard]] int64_t length() const { return length_; }
    // Goes on reading at position (at most the file's length); the window starts empty.
    void seek(int64_t position);
    // Copies up to count bytes from position into out without moving the stream; returns how
    // many the file holds there.
    size_t peekAt(int64_t position, uint8_t* out, size_t count);

  private:
    bool fill() override;
    KernelHandle handle_;
    int64_t length_;
    int64_t consumed_ = 0;
    bool ended_ = false;
    std::vector<uint8_t> block_;
};

// The bytes of a string, once.
class MemoryStream final : public ByteStream {
  public:
    MemoryStream(const uint8_t* data, size_t size) {
        cur = data;
        end = data + size;
    }

  private:
    bool fill() override { return false; }
};
