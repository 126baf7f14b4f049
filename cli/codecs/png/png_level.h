// How hard the PNG writer compresses.
#pragma once

#include <cstdint>

enum class PngLevel : int32_t {
    Fast = 0,  // ISA-L's igzip at level 1, one fixed filter per band of rows
    Small = 1, // zlib at level 9, the best of the five filters for every row
};
