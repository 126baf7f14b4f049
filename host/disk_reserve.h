// Disk space booked ahead of a file that grows past a few megabytes: the kernel's files, and the
// tool's PGM and PPM output. On ext2/3/4 a write past the end of a file books its blocks page by
// page (delayed allocation); blocks reserved beforehand in a few large calls, past the end and
// without changing the file's size, take a fifth off the cost of such writes (97 MB in 64 KiB
// writes: 28.5 ms, 21.6 ms with them). What is still reserved past the end when the file is
// closed is given back. Other file systems are left alone: on tmpfs, reserving ahead made the
// same writes slower.
#pragma once

#include <cstdint>

namespace obrilk {

struct DiskReserve {
    int64_t end = 0;     // blocks are booked up to this offset
    bool asked = false;  // the file system has been looked at
    bool useful = false; // an ext2/3/4 file that has taken every reservation so far
    bool booked = false; // something may lie booked past the end of the file
};

// Before a write of [offset, end) that reaches past the file's end.
void reserveAhead(int fd, DiskReserve& reserve, int64_t offset, int64_t end);

// Gives back what lies booked past the end of the file; before it is closed.
void releaseReserve(int fd, DiskReserve& reserve);

// Books the first bytes of a file whose final size is known before it is written, under the same
// conditions; nothing is booked past that size, so nothing needs giving back.
void reserveWhole(int fd, int64_t bytes);

} // namespace obrilk
