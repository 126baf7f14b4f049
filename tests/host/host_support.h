// Helpers of the kernel stand-in's tests: scratch files and the counters of live resources.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"

namespace host_test {

using testsupport::readBytes;
using testsupport::wide;
using testsupport::writeBytes;

// A path in the test's scratch directory, unique to this process and stem; removed first.
std::string scratchPath(const std::string& stem);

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
