/*
 * Runs the shared codec into a fixed buffer through a sink that counts on past the end, so one
 * pass both writes and measures.
 */
#include "platform/utf16_bounded.h"

#include <cstdint>
#include <cstring>

#include "platform/utf_codec.h"

namespace {

template <typename Unit> struct BoundedSink {
    Unit* out;
    size_t capacity;
    size_t length = 0;

    void operator()(Unit unit) {
        // Written as a sum because capacity - 1 would wrap at capacity 0.
        if (length + 1 < capacity)
            out[length] = unit;
        ++length;
    }

    size_t finish() const {
        // Six units into capacity 4: three stored, terminator at out[3], 6 returned.
        if (capacity > 0)
            out[length < capacity ? length : capacity - 1] = 0;
        return length;
    }
};

} // namespace

size_t copyUtf16AsUtf8(const char16_t* text, char* out, size_t capacity) {
    BoundedSink<char> sink{out, capacity};
    if (!utf::encodeUtf8(text, sink)) {
        if (capacity > 0)
            out[0] = 0;
        return SIZE_MAX;
    }
    return sink.finish();
}

size_t copyUtf8AsUtf16(const char* text, char16_t* out, size_t capacity) {
    BoundedSink<char16_t> sink{out, capacity};
    // strlen must not see null; the result is then empty.
    if (text != nullptr)
        utf::decodeUtf8(text, std::strlen(text), sink);
    return sink.finish();
}
