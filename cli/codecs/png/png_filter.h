// PNG row filters (none, sub, up, average, paeth) for the encoder's bands of rows.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Writes the filter's type byte and the filtered bytes of raw to out (rowBytes + 1 bytes).
// prior is the raw row above, all zeros for the picture's first row; pixelBytes is the distance
// to the left neighbour's byte (1 for depths below 8 bits).
void filterRow(PngFilter filter, const uint8_t* raw, const uint8_t* prior, size_t rowBytes,
               size_t pixelBytes, uint8_t* out);

// The sum of the filtered bytes as signed values, ignoring sign: the usual estimate of how well
// a filtered row compresses (smaller is better). filtered holds rowBytes bytes after the type.
uint64_t filteredCost(const uint8_t* filtered, size_t rowBytes);

// Picks up or paeth for a band of rows by the cost of every sampleStep-th row under each.
// rows holds count raw rows of rowBytes; prior is the row above the first (zeros at the top).
// scratch has room for rowBytes + 1 bytes.
PngFilter chooseBandFilter(const uint8_t* rows, const uint8_t* prior, size_t count, size_t rowBytes,
                           size_t pixelBytes, size_t sampleStep, uint8_t* scratch);

// The filter of least cost for one row among all five; scratch has room for 2 * (rowBytes + 1)
// bytes. Writes the chosen filtered row to out.
void filterRowAdaptive(const uint8_t* raw, const uint8_t* prior, size_t rowBytes, size_t pixelBytes,
                       uint8_t* out, uint8_t* scratch);
