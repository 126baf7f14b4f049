// A file system that fills up: a tmpfs of a few kilobytes mounted for one test, where the
// process may mount (root or CAP_SYS_ADMIN); otherwise the test says why it skips.
#pragma once

#include <string>

#include "tests/support/scratch_dir.h"

namespace testsupport {

class SmallTmpfs {
  public:
    explicit SmallTmpfs(int kilobytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& reason() const { return reason_; }
    std::string path(const std::string& name) const { return dir_.path(name); }

  private:
    ScratchDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace testsupport
