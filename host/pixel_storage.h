// Zeroed storage for bitmap pixels. Their pixels are touched once, row after row, and each fresh
// 4 KiB page costs a fault (about 3 us on a virtual machine, 2.4 ms for a 2000 x 1500 grey
// picture). So pictures of half a megabyte and more come from a mapping of their own, aligned
// and advised to huge pages where the system gives them on request, and pictures from 128 KiB
// from a mapping whose pages are all made at once; smaller ones come from the heap.
#pragma once

#include <cstdint>

namespace obrilk {

// At least bytes of zeroed storage, aligned as the heap aligns; null when there is no memory.
uint8_t* allocatePixels(int64_t bytes);
// Releases storage from allocatePixels; null is ignored.
void releasePixels(uint8_t* pixels);

} // namespace obrilk
