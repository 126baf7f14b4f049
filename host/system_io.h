// The system calls under the kernel's files: whole reads and writes, at an offset for files
// that can seek and in sequence for those that cannot, each retried after a signal; and the
// reason of the last one that failed.
#pragma once

#include <cstdint>

namespace obrilk {

// Reads up to count bytes at offset into data, fewer only at the end of the file; false on an
// error. *got holds what arrived either way.
bool readAt(int fd, uint8_t* data, int64_t count, int64_t offset, int64_t* got);
// The same without keeping the reason, for threads other than the kernel caller's: the error
// number, or 0.
int readAtQuietly(int fd, uint8_t* data, int64_t count, int64_t offset, int64_t* got);
// Writes all count bytes at offset; false when any could not be written.
bool writeAt(int fd, const uint8_t* data, int64_t count, int64_t offset);
// For pipes, sockets and character devices, from where the last call left off: what one read
// brings (at most count bytes; 0 at the end), and all count bytes written.
bool readOn(int fd, uint8_t* data, int64_t count, int64_t* got);
bool writeOn(int fd, const uint8_t* data, int64_t count);

// Keeps errno as the reason of a failed file operation; returns false, for the caller to pass on.
bool noteFailure();
// Keeps the given error number as that reason; returns false.
bool noteFailure(int error);
int lastFailure();
void clearFailure();

} // namespace obrilk
