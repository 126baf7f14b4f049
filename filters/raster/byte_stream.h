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
struct HexDigits {
    int8_t value[256];
    constexpr HexDigits() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<int8_t>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<int8_t>(10 + i);
            value['A' + i] = static_cast<int8_t>(10 + i);
        }
    }
};
inline constexpr HexDigits kHexDigits;
[[nodiscard]] inline int hexValue(int c) {
    return c >= 0 && c < 256 ? kHexDigits.value[c] : -1;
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
    // Gives back the byte get() just returned. Only the file and memory streams keep it in
    // their window; the scanner reads only those.
    void unget() { --cur; }

    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;

  protected:
    // Refills the window; false at the end of the data. Called only when it is empty.
    [[nodiscard]] virtual bool fill() = 0;
};

// The file, read through the kernel in blocks. Besides the window, one byte just taken can be
// given back (the scanner's look-ahead), because it is still in the window.
class KernelFileStream final : public ByteStream {
  public:
    explicit KernelFileStream(KernelHandle handle);
    // Bytes taken from the file so far.
    [[nodiscard]] int64_t position() const { return consumed_ - (end - cur); }

  private:
    bool fill() override;
    KernelHandle handle_;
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
