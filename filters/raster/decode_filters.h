// The decode filters a raster page may stack on the file: ASCIIHexDecode, ASCII85Decode,
// RunLengthDecode and LZWDecode written here (no packaged library offers them on their own),
// FlateDecode over zlib. Each reads its source only as far as it needs, so that the file is
// left just after the filter's end-of-data mark for the statements that follow. Each window is
// a fixed block: a stream that inflates without bound never takes more memory than that.
#pragma once

#include <memory>
#include <string_view>

#include "filters/raster/byte_stream.h"

using StreamPointer = std::shared_ptr<ByteStream>;

// Parameters a filter takes from its dictionary.
struct FilterParams {
    int32_t earlyChange = 1; // LZWDecode
    // LZWDecode and FlateDecode: 1 none, 2 TIFF's horizontal differencing of 8-bit samples,
    // each sample stored as its difference from the one Colors bytes before it in its row of
    // Columns * Colors bytes.
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t columns = 1;
};

// Rows that a predictor filter holds at most: longer ones are refused.
inline constexpr int64_t kMaxPredictorRow = int64_t{1} << 24;

enum class FilterKind { AsciiHex, Ascii85, RunLength, Lzw, Flate, Dct };

// The filter of that PostScript name; false for one not handled here.
[[nodiscard]] bool filterKindOf(std::string_view name, FilterKind* kind);

// Name the file information shows for the filter.
[[nodiscard]] const char* filterLabel(FilterKind kind);

// The mark that ends a text filter's data ("~>", ">"); null for the others, whose end only
// decoding finds.
[[nodiscard]] const char* filterEndMark(FilterKind kind);

// A decode stream of that kind over source (DCT: see dct_filter.h).
[[nodiscard]] StreamPointer makeDecodeFilter(FilterKind kind, StreamPointer source,
                                             const FilterParams& params);
