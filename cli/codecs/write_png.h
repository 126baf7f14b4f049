// PNG output of a kernel bitmap's picture, row by row: the codecs library's writer behind
// codecWritePng and codecPngBegin/Row/End (cli/codecs/codecs.h).
#pragma once

#include <cstdio>
#include <string>

#include "cli/codecs/codecs.h"
#include "cli/codecs/png/png_stream.h"
#include "cli/raster_rows.h"
#include "eps/filter/filter_types.h"

class PngBitmapWriter {
  public:
    // The picture's size, depth, sample layout and palette come from format; its rows are read
    // only to extend a short palette over the indices they use, when it holds them. resolution
    // (may be null) gives the pHYs chunk.
    bool begin(const BitmapRecord& format, std::FILE* stream, PngLevel level,
               const CodecResolution* resolution, std::string* error);
    // The next row in display order, as the bitmap stores it.
    bool row(const uint8_t* stored, std::string* error);
    bool finish(std::string* error);

  private:
    // How a stored row becomes the PNG's.
    enum class Rows { Copied, Rgb, Rgba, GreyLevels };

    BitmapRecord format_{};
    Rows rows_ = Rows::Copied;
    GreyLevels levels_{};
    PngStream png_;
};

// The whole of a loaded bitmap.
bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error);
