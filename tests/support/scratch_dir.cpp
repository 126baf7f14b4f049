/*
 * Gives tests a directory that disappears with its owner, or a file path made unique by process
 * id.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern must be writable and afterwards holds the real
    // name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string scratchPath(const std::string& prefix, const std::string& stem,
                        const std::string& suffix) {
    std::string name = stem;
    // A slash, as in a parameterised test's name, would otherwise point into a subdirectory.
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path =
        testing::TempDir() + prefix + std::to_string(getpid()) + "_" + name + suffix;
    std::remove(path.c_str());
    return path;
}

} // namespace testsupport
