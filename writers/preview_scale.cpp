// Box-filter reduction. Picture column x falls in preview column x * previewWidth / width, so
// preview column c takes columns ceil(c * width / previewWidth) up to the next one's first;
// rows likewise.
#include "writers/preview_scale.h"

#include <algorithm>
#include <new>

namespace {

// First picture index that falls in preview index i, of `to` preview indices over `from`.
int64_t firstOf(int64_t i, int64_t from, int64_t to) {
    // Integer ceiling division, done in 64 bits so that the product cannot overflow. Reducing 10
    // columns to 4 gives firsts of 0, 3, 5 and 8, and i equal to `to` gives 10, the end of the
    // last box.
    return (i * from + to - 1) / to;
}

} // namespace

PreviewSize previewSizeOf(int32_t width, int32_t height, int32_t longSide) {
    const int64_t side = std::max(longSide, 1);
    const int64_t longest = std::max(width, height);
    if (longest <= side)
        return {width, height};
    // Rounds to nearest, with a floor of 1 for very thin pictures: for 1000 x 1 at a long side of
    // 256, the height works out as (256 + 500) / 1000 = 0 and is raised to 1.
    const auto scaled = [&](int64_t length) {
        return static_cast<int32_t>(std::max<int64_t>(1, (length * side + longest / 2) / longest));
    };
    return {scaled(width), scaled(height)};
}

bool PreviewScaler::start(int32_t width, int32_t height, int32_t channels, PreviewSize size) {
    // Refusing enlargement guarantees that each preview column and row receives at least one of
    // the picture's, so addRow never divides by zero.
    if (width < 1 || height < 1 || channels < 1 || size.width < 1 || size.height < 1 ||
        size.width > width || size.height > height)
        return false;
    width_ = width;
    height_ = height;
    channels_ = channels;
    size_ = size;
    sourceRow_ = previewRow_ = rowsIn_ = 0;
    const size_t samples = size_t(size.width) * size_t(channels);
    try {
        sums_.assign(samples, 0);
        out_.assign(samples, 0);
        columnsIn_.resize(size_t(size.width));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t c = 0; c < size.width; ++c)
        columnsIn_[c] = int32_t(firstOf(c + 1, width, size.width) - firstOf(c, width, size.width));
    return true;
}

bool PreviewScaler::addRow(const uint8_t* row) {
    for (int32_t c = 0, x = 0; c < size_.width; ++c) {
        uint64_t* sum = sums_.data() + size_t(c) * channels_;
        for (const int32_t end = x + columnsIn_[c]; x < end; ++x) {
            for (int32_t k = 0; k < channels_; ++k)
                sum[k] += row[size_t(x) * channels_ + k];
        }
    }
    ++rowsIn_;
    ++sourceRow_;
    // sourceRow_ already counts the row just added, so it is the index of the next one. With 10
    // rows reduced to 4, preview rows complete after rows 3, 5, 8 and 10.
    if (sourceRow_ < firstOf(previewRow_ + 1, height_, size_.height))
        return false;
    for (int32_t c = 0; c < size_.width; ++c) {
        // The number of pixels in this box. Adding half of it rounds the mean to nearest, and a
        // sum of at most 255 * count keeps the result within a byte.
        const uint64_t count = uint64_t(columnsIn_[c]) * uint64_t(rowsIn_);
        for (int32_t k = 0; k < channels_; ++k) {
            uint64_t& sum = sums_[size_t(c) * channels_ + k];
            out_[size_t(c) * channels_ + k] = uint8_t((sum + count / 2) / count);
            sum = 0;
        }
    }
    rowsIn_ = 0;
    ++previewRow_;
    return true;
}
