// The tool's row sink for load: the rows a filter delivers go straight to the output image when
// they come top-down and in order and the type is written by rows, so that the tool holds one
// row of the picture, not all of it; otherwise the sink gives the bitmap its storage at the first
// row and the picture is written whole once loaded.
#pragma once

#include <cstdint>
#include <string>

#include "cli/image_writer.h"

class LoadSink {
  public:
    // type Unknown: by the path's extension.
    LoadSink(const std::string& path, OutputType type, const OutputFacts& facts)
        : path_(path), type_(type == OutputType::Unknown ? outputTypeOf(path) : type),
          facts_(facts) {}

    // The row callback for filterChainLoadRows, with this sink as its user data.
    static int32_t deliver(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                           uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData);

    // After a load that gave RC_OK: the rest of the file. False with the reason in error().
    bool finish(const BitmapRecord& bitmap);
    // Why a row was refused (the load then ended with the result the sink returned), or why
    // finish failed; empty otherwise.
    const std::string& error() const { return error_; }
    // Whether the rows went straight to the output (false: the bitmap held them).
    bool streamed() const { return output_ != nullptr; }

  private:
    int32_t take(BitmapRecord* bitmap, const uint8_t* row, int32_t rowIndex, int32_t lineCount);
    bool canStream(const BitmapRecord& bitmap, int32_t rowIndex, int32_t lineCount) const;

    std::string path_;
    OutputType type_;
    OutputFacts facts_;
    bool started_ = false;
    int32_t next_ = 0; // the row index expected next
    std::unique_ptr<ImageOutput> output_;
    std::string error_;
};
