// Helpers of the kernel stand-in's tests: scratch files and the counters of live resources.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/obrilk.h"
#include "host/test_controls.h"

namespace host_test {

// A path in the test's scratch directory, unique to this process and stem; removed first.
std::string scratchPath(const std::string& stem);
std::u16string wide(const std::string& path);
std::string fileContents(const std::string& path);
void writeFileContents(const std::string& path, const std::string& contents);

// Resets the test controls before each test and checks afterwards that nothing is held.
class KernelTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A scratch path named after the running test.
    std::string testPath(const std::string& suffix = "");

  private:
    std::vector<std::string> paths_;
};

} // namespace host_test
