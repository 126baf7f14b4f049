/*
 * Brackets each kernel test with resets of the test controls, reports allocations and handles
 * still held at its end, and deletes the scratch files whose paths it handed out.
 */
#include "tests/host/host_support.h"

#include <cstdio>

#include "tests/support/scratch_dir.h"

namespace host_test {

std::string scratchPath(const std::string& stem) {
    return testsupport::scratchPath("eps_host_", stem);
}

void KernelTest::SetUp() {
    kernelTestReset();
}

void KernelTest::TearDown() {
    // EXPECT rather than ASSERT, so the reset and the file removal still run after a leak.
    EXPECT_EQ(kernelTestLiveAllocations(), 0);
    EXPECT_EQ(kernelTestOpenHandles(), 0);
    kernelTestReset();
    for (const std::string& path : paths_)
        std::remove(path.c_str());
}

std::string KernelTest::testPath(const std::string& suffix) {
    const std::string path = scratchPath(
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
    paths_.push_back(path);
    return path;
}

} // namespace host_test
