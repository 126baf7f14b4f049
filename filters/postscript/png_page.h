// A transparent page arrives as the PNG that the interpreter's pngalpha device writes to its
// standard output (its display device has no alpha channel). The collector keeps the bytes of
// the first PNG until its last chunk and then decodes it into the page file as RGBA rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PngPageCollector {
  public:
    explicit PngPageCollector(size_t maxBytes) : maxBytes_(maxBytes) {}

    // Takes the next bytes of output. True once the first PNG is complete (what follows it is
    // ignored); false while more is needed, or for output that is not a PNG or grows past
    // maxBytes (failed() then holds).
    bool take(const uint8_t* bytes, size_t length);
    [[nodiscard]] bool complete() const { return complete_; }
    [[nodiscard]] bool failed() const { return failed_; }

    // Decodes the PNG into pageFd: the page header, then rows of 4 bytes a pixel, red, green,
    // blue and straight alpha. RC_OK; RC_FAILURE for a PNG other than width x height RGBA of 8
    // bits; RC_NO_MEMORY when the page file cannot grow or be mapped.
    [[nodiscard]] int32_t decodeInto(int pageFd, int32_t width, int32_t height) const;

  private:
    size_t maxBytes_;
    std::vector<uint8_t> bytes_;
    size_t nextChunk_ = 8; // offset of the next chunk header, after the signature
    bool complete_ = false;
    bool failed_ = false;
};
