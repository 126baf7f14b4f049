// Deflate for the PNG encoder's bands of rows: each band is compressed on its own, and bands
// joined in order form one zlib stream, because every band but the last ends on a byte
// boundary without ending the stream (an empty stored block, a sync flush).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/codecs/png/png_level.h"

// The two bytes that start the zlib stream (deflate, 32 KiB window, the level's hint).
void zlibHeader(PngLevel level, uint8_t out[2]);
// The four bytes that end it: the Adler-32 of all uncompressed bytes, most significant first.
void zlibTrailer(uint32_t adler, uint8_t out[4]);

// Adler-32 of data continued from adler (1 for none yet), and of two pieces joined.
uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t size);
uint32_t adler32Join(uint32_t first, uint32_t second, uint64_t secondSize);

// One compressor, used by one thread for one band after another.
class BandDeflater {
  public:
    explicit BandDeflater(PngLevel level);
    // Call once on one thread before several threads compress at the level: ISA-L picks its
    // code for the processor on its first calls and keeps the choice without a lock.
    static void prepare(PngLevel level);
    ~BandDeflater();
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // Starts a band whose raw deflate data is appended to out; last ends the stream.
    bool begin(bool last, std::vector<uint8_t>* out);
    bool add(const uint8_t* data, size_t size);
    // Flushes the band (sync flush, or the final block when last). False on a library error.
    bool end();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
