// Runs of base-85 groups: five digits "!" to "u" for four bytes, most significant first.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the whole groups at the start of the text into out, up to room / 4 of them, and
// stops before the first five bytes that are not a group: a byte that is no digit (white
// space, "z", "~"), a group whose value does not fit four bytes, or the text's end. Returns
// the groups decoded.
[[nodiscard]] size_t decodeBase85Groups(const uint8_t* text, size_t length, uint8_t* out,
                                        size_t room);
