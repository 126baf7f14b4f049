// The picture made small for a preview: at most a given number of pixels on its long side,
// each preview pixel the mean of the picture's pixels that fall in it (a box filter), worked
// out a row at a time so that the whole picture is never held.
#pragma once

#include <cstdint>
#include <vector>

struct PreviewSize {
    int32_t width;
    int32_t height;
};

// The picture's own size when its long side fits in longSide (at least 1), else the size
// scaled to longSide on the long side, rounded, at least 1 on the short side.
[[nodiscard]] PreviewSize previewSizeOf(int32_t width, int32_t height, int32_t longSide);

class PreviewScaler {
  public:
    // For rows of width x channels samples, height rows in all, made into rows of size (no
    // larger than the picture). False for sizes that do not go together, or when the sums
    // cannot be held.
    [[nodiscard]] bool start(int32_t width, int32_t height, int32_t channels, PreviewSize size);
    // Takes the picture's next row; true when that completed a preview row, which row() then
    // holds (size.width x channels samples) until the next call.
    bool addRow(const uint8_t* row);
    uint8_t* row() { return out_.data(); }

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t channels_ = 1;
    PreviewSize size_{};
    int32_t sourceRow_ = 0;  // rows taken so far
    int32_t previewRow_ = 0; // the preview row they are adding to
    int32_t rowsIn_ = 0;     // of the picture's rows in that preview row
    std::vector<uint64_t> sums_;
    std::vector<int32_t> columnsIn_; // of the picture's columns in each preview column
    std::vector<uint8_t> out_;
};
