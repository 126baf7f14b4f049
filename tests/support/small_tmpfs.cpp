/*
 * Mounts a size-limited tmpfs over a scratch directory and records why when it cannot.
 */
#include "tests/support/small_tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

SmallTmpfs::SmallTmpfs(int kilobytes) : dir_("epsfilter-full") {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    const std::string root = dir_.path("");
    if (mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        reason_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs() {
    // Members are destroyed after this body, so dir_ removes its directory once the mount is
    // detached.
    if (mounted_)
        (void)umount2(dir_.path("").c_str(), MNT_DETACH);
}

} // namespace testsupport
