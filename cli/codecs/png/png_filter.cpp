// PNG row filters. The loops are written without branches on the data, in 16-bit arithmetic,
// so that the compiler turns them into vector code (this file is built at -O3), and x86-64
// gets an AVX2 copy of each chosen at load time: filtering runs over every byte written.
#include "cli/codecs/png/png_filter.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

// Paeth distances lie between -510 and 510, so neither the negation nor the cast back to 16 bits
// can overflow.
inline int16_t magnitude(int16_t v) {
    return static_cast<int16_t>(v < 0 ? -v : v);
}

// Takes left (a), above (b) and upper-left (c) as widened bytes. Subtracting each from p cancels a
// term, so p itself is never computed: p - a is b - c, p - b is a - c. With a = 100, b = 50, c =
// 60 the distances are 10, 40 and 30, so 100 is returned.
inline uint8_t paethPredictor(int16_t a, int16_t b, int16_t c) {
    // p = a + b - c; the neighbour closest to p, ties in the order a, b, c.
    const int16_t pa = magnitude(static_cast<int16_t>(b - c));
    const int16_t pb = magnitude(static_cast<int16_t>(a - c));
    const int16_t pc = magnitude(static_cast<int16_t>(a + b - 2 * c));
    const int16_t ab = pa <= pb ? a : b;
    const int16_t abDistance = pa <= pb ? pa : pb;
    return static_cast<uint8_t>(abDistance <= pc ? ab : c);
}

// Differences come from raw, not from out, so no step depends on an earlier result. They wrap
// modulo 256: 3 after 5 gives 254.
VECTOR_CLONES void filterSub(const uint8_t* raw, size_t rowBytes, size_t pixelBytes, uint8_t* out) {
    // The first pixel has no left neighbour, which counts as zero, so its bytes are copied. The
    // minimum keeps the copy inside a row shorter than pixelBytes.
    const size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    std::memcpy(out, raw, lead);
    for (size_t x = lead; x < rowBytes; ++x)
        out[x] = static_cast<uint8_t>(raw[x] - raw[x - pixelBytes]);
}

VECTOR_CLONES void filterUp(const uint8_t* raw, const uint8_t* prior, size_t rowBytes,
                            uint8_t* out) {
    for (size_t x = 0; x < rowBytes; ++x)
        out[x] = static_cast<uint8_t>(raw[x] - prior[x]);
}

VECTOR_CLONES void filterAverage(const uint8_t* raw, const uint8_t* prior, size_t rowBytes,
                                 size_t pixelBytes, uint8_t* out) {
    const size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    for (size_t x = 0; x < lead; ++x)
        out[x] = static_cast<uint8_t>(raw[x] - (prior[x] >> 1));
    // The sum is taken as int before halving, so its carry survives: 200 and 100 average to 150,
    // where a byte sum would wrap to 44 and give 22.
    for (size_t x = lead; x < rowBytes; ++x)
        out[x] = static_cast<uint8_t>(raw[x] - ((raw[x - pixelBytes] + prior[x]) >> 1));
}

VECTOR_CLONES void filterPaeth(const uint8_t* raw, const uint8_t* prior, size_t rowBytes,
                               size_t pixelBytes, uint8_t* out) {
    // Without a left neighbour the predictor is the byte above.
    const size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    for (size_t x = 0; x < lead; ++x)
        out[x] = static_cast<uint8_t>(raw[x] - prior[x]);
    for (size_t x = lead; x < rowBytes; ++x)
        out[x] = static_cast<uint8_t>(
            raw[x] - paethPredictor(raw[x - pixelBytes], prior[x], prior[x - pixelBytes]));
}

} // namespace

void filterRow(PngFilter filter, const uint8_t* raw, const uint8_t* prior, size_t rowBytes,
               size_t pixelBytes, uint8_t* out) {
    // The enum's values are the type bytes stored in the stream, so they must not be renumbered.
    out[0] = static_cast<uint8_t>(filter);
    uint8_t* bytes = out + 1;
    switch (filter) {
    case PngFilter::None:
        std::memcpy(bytes, raw, rowBytes);
        break;
    case PngFilter::Sub:
        filterSub(raw, rowBytes, pixelBytes, bytes);
        break;
    case PngFilter::Up:
        filterUp(raw, prior, rowBytes, bytes);
        break;
    case PngFilter::Average:
        filterAverage(raw, prior, rowBytes, pixelBytes, bytes);
        break;
    case PngFilter::Paeth:
        filterPaeth(raw, prior, rowBytes, pixelBytes, bytes);
        break;
    }
}

VECTOR_CLONES uint64_t filteredCost(const uint8_t* filtered, size_t rowBytes) {
    uint64_t cost = 0;
    for (size_t x = 0; x < rowBytes; ++x) {
        // Bytes above 127 count as small negative differences: 254 is -2 and costs 2. Widening to
        // int lets -128 become 128.
        const int value = static_cast<int8_t>(filtered[x]);
        cost += static_cast<uint64_t>(value < 0 ? -value : value);
    }
    return cost;
}

// Row 0 is always sampled, so even a band shorter than sampleStep gets a measured choice.
// sampleStep must not be 0, or the loop would not advance. Equal costs, including an empty band,
// give Up.
PngFilter chooseBandFilter(const uint8_t* rows, const uint8_t* prior, size_t count, size_t rowBytes,
                           size_t pixelBytes, size_t sampleStep, uint8_t* scratch) {
    uint64_t upCost = 0;
    uint64_t paethCost = 0;
    for (size_t y = 0; y < count; y += sampleStep) {
        const uint8_t* raw = rows + y * rowBytes;
        const uint8_t* above = y == 0 ? prior : raw - rowBytes;
        filterRow(PngFilter::Up, raw, above, rowBytes, pixelBytes, scratch);
        // The type byte is skipped so that the filter's own number does not sway the comparison.
        upCost += filteredCost(scratch + 1, rowBytes);
        filterRow(PngFilter::Paeth, raw, above, rowBytes, pixelBytes, scratch);
        paethCost += filteredCost(scratch + 1, rowBytes);
    }
    return paethCost < upCost ? PngFilter::Paeth : PngFilter::Up;
}

void filterRowAdaptive(const uint8_t* raw, const uint8_t* prior, size_t rowBytes, size_t pixelBytes,
                       uint8_t* out, uint8_t* scratch) {
    static constexpr PngFilter kAll[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up,
                                         PngFilter::Average, PngFilter::Paeth};
    // Each candidate goes to whichever buffer does not hold the best so far.
    uint8_t* best = scratch;
    uint8_t* trial = scratch + rowBytes + 1;
    // The first candidate always beats this start value, so best never stays on an unwritten
    // buffer.
    uint64_t bestCost = UINT64_MAX;
    for (PngFilter filter : kAll) {
        filterRow(filter, raw, prior, rowBytes, pixelBytes, trial);
        const uint64_t cost = filteredCost(trial + 1, rowBytes);
        // Strictly less keeps the earlier filter on a tie: an all-zero row under a zero prior
        // stays with None.
        if (cost < bestCost) {
            bestCost = cost;
            uint8_t* kept = best;
            best = trial;
            trial = kept;
        }
    }
    // The winner's type byte travels with its row, hence the extra byte.
    std::memcpy(out, best, rowBytes + 1);
}
