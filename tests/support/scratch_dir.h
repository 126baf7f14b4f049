// Scratch space of the tests: a directory of its own, or a path in gtest's temporary directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory, named prefix-XXXXXX and removed
// with everything in it.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path root_;
};

// prefix + process id + "_" + stem (with '/' made '_') + suffix in gtest's temporary
// directory; a file left there by an earlier run is removed first.
std::string scratchPath(const std::string& prefix, const std::string& stem,
                        const std::string& suffix = "");

} // namespace testsupport
