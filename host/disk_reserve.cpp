#include "host/disk_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Smaller files gain nothing: the reservation and its release cost about what they save (a 6 MB
// save took 0.13 ms longer when reserving from 4 MiB on).
constexpr int64_t kReserveFromBytes = int64_t{8} << 20;
// Each reservation reaches as far past the write as the file is long, up to this much: a few
// calls for any size, and never much disk held that the file will not use.
constexpr int64_t kLongestStepBytes = int64_t{16} << 20;

constexpr decltype(statfs::f_type) kExtSuperMagic = 0xEF53; // ext2, ext3 and ext4

bool onExtFileSystem(int fd) {
    struct statfs fileSystem {};
    return fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == kExtSuperMagic;
}

} // namespace

namespace obrilk {

void reserveAhead(int fd, DiskReserve& reserve, int64_t offset, int64_t end) {
    if (end <= reserve.end || end < kReserveFromBytes)
        return;
    if (!reserve.asked) {
        reserve.asked = true;
        reserve.useful = onExtFileSystem(fd);
    }
    if (!reserve.useful)
        return;
    // From the write's own offset: a hole left by a seek past the end stays a hole.
    const int64_t from = std::max(reserve.end, offset);
    const int64_t to = end + std::min(end, kLongestStepBytes);
    reserve.booked = true;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
        // No space for it, or no support: the writes book their own blocks from here on.
        reserve.useful = false;
        return;
    }
    reserve.end = to;
}

void reserveWhole(int fd, int64_t bytes) {
    if (bytes >= kReserveFromBytes && onExtFileSystem(fd))
        (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes);
}

void releaseReserve(int fd, DiskReserve& reserve) {
    if (!reserve.booked)
        return;
    reserve.booked = false;
    // Cutting a file to its own size frees the blocks past its end and changes no byte.
    struct stat info {};
    if (fstat(fd, &info) == 0)
        (void)ftruncate(fd, info.st_size);
}

} // namespace obrilk
