// A PNG written row by row: libpng writes the signature and the header chunks, the image data is
// filtered and deflated here in bands of rows, on several threads for large pictures, and
// written as IDAT chunks of one zlib stream. Memory stays a few bands, whatever the height.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/codecs/png/band_deflate.h"

// What the header chunks say. colorType and bitDepth as in IHDR (0 grey, 2 RGB, 3 palette,
// 6 RGBA); palette holds paletteCount red, green, blue triples.
struct PngLayout {
    int32_t width = 0;
    int32_t height = 0;
    int colorType = 0;
    int bitDepth = 8;
    uint8_t palette[256][3] = {};
    int paletteCount = 0;
    // pHYs in pixels per metre; 0: no pHYs chunk.
    uint32_t xPixelsPerMetre = 0;
    uint32_t yPixelsPerMetre = 0;
};

// How the bands are cut and compressed; the defaults suit the tool.
struct PngStreamTuning {
    size_t bandBytes = size_t{256} << 10;   // raw bytes per band, whole rows, at least one row
    size_t parallelBytes = size_t{1} << 20; // pictures from this size use worker threads
    // Workers at most (0: one per processor). Each holds about a megabyte (its band slot, the
    // compressor's state and buffers), and beyond two the rows' producer, not the compression,
    // set the pace of every load measured (bench/results.md).
    unsigned maxThreads = 2;
};

class PngStream {
  public:
    PngStream();
    ~PngStream(); // stops the workers; a stream not finished leaves a partial file
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // Writes the header chunks to stream. False with the reason.
    bool begin(std::FILE* stream, const PngLayout& layout, PngLevel level, std::string* error,
               const PngStreamTuning& tuning = PngStreamTuning());
    // Where the next row goes: the row's bytes as PNG stores them (rowBytes()).
    uint8_t* row();
    size_t rowBytes() const;
    // The row at row() is complete. False with the reason when writing failed.
    bool putRow(std::string* error);
    // After the last row: the rest of the image data and the end chunk.
    bool finish(std::string* error);

    // Worker threads in use (0 when the bands are compressed on the calling thread).
    unsigned threads() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
