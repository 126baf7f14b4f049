// Every allocation failing in turn and every read made short in turn, during fltInfo and
// fltLoad of the writer's example file: the documented result, and nothing left held.
#include <cstring>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "tests/text/text_support.h"

namespace {

class TextResources : public text_test::TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        path_ = scratchFile(text_test::kExampleFile);
        kernelResetBitmap(&bitmap_);
    }
    void TearDown() override {
        kernelFreeBitmap(&bitmap_);
        TextTest::TearDown();
    }

    // fltInfo with the given failure armed just before the call; the counts of what it took.
    text_test::InfoOutcome probeWith(void (*arm)(int32_t), int32_t n) {
        const std::u16string name = text_test::wide(path_);
        const KernelHandle handle =
            kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
        text_test::InfoOutcome outcome;
        FilterInfoParams params{handle, &outcome.info, nullptr};
        kernelTestReset();
        arm(n);
        outcome.result = fltInfo(&params);
        kernelTestReset();
        (void)kernelClose(handle);
        return outcome;
    }

    text_test::LoadOutcome loadWith(void (*arm)(int32_t), int32_t n) {
        FileInfoRecord info = text_test::probeFile(path_).info;
        kernelFreeBitmap(&bitmap_);
        kernelTestReset();
        arm(n);
        // A small read buffer, so that the samples take several reads.
        text_test::LoadOutcome outcome = text_test::loadFile(path_, &info, &bitmap_, 16);
        kernelTestReset();
        return outcome;
    }

    void expectNothingHeld(const std::string& what) {
        EXPECT_EQ(kernelTestLiveAllocations(), baseAllocations_) << what;
        EXPECT_EQ(kernelTestOpenHandles(), baseHandles_) << what;
    }

    std::string path_;
    BitmapRecord bitmap_{};
    int32_t baseAllocations_ = kernelTestLiveAllocations();
    int32_t baseHandles_ = kernelTestOpenHandles();
};

std::vector<std::vector<uint8_t>> exampleRows() {
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& row : text_test::kExampleRows)
        rows.emplace_back(row, row + 6);
    return rows;
}

// The header line's bytes, each a one-byte read of its own.
const int32_t kHeaderLineReads = static_cast<int32_t>(std::strlen("%!PS-Adobe-3.0 EPSF-3.0\r\n"));

TEST_F(TextResources, EveryAllocationFailingDuringInfo) {
    int32_t allocations = 0;
    {
        const std::u16string name = text_test::wide(path_);
        const KernelHandle handle =
            kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
        FileInfoRecord info{};
        FilterInfoParams params{handle, &info, nullptr};
        kernelTestReset();
        ASSERT_EQ(fltInfo(&params), RC_OK);
        allocations = kernelTestAllocationCalls();
        (void)kernelClose(handle);
    }
    // The probe's buffer and one entry for each of the six definitions.
    EXPECT_EQ(allocations, 7);
    for (int32_t n = 1; n <= allocations + 1; ++n) {
        const text_test::InfoOutcome outcome = probeWith(kernelTestFailAllocation, n);
        EXPECT_EQ(outcome.result, n <= allocations ? RC_NO_MEMORY : RC_OK) << "allocation " << n;
        EXPECT_EQ(outcome.info.format, n <= allocations ? 0 : FMT_EPS_HEXIMAGE);
        expectNothingHeld("allocation " + std::to_string(n));
    }
}

TEST_F(TextResources, EveryAllocationFailingDuringLoad) {
    FileInfoRecord info = text_test::probeFile(path_).info;
    kernelTestReset();
    ASSERT_EQ(text_test::loadFile(path_, &info, &bitmap_, 16).result, RC_OK);
    const int32_t allocations = kernelTestAllocationCalls();
    EXPECT_EQ(allocations, 7 + 2); // the probe's, then the read buffer and the row buffer
    for (int32_t n = 1; n <= allocations + 1; ++n) {
        const text_test::LoadOutcome outcome = loadWith(kernelTestFailAllocation, n);
        EXPECT_EQ(outcome.result, n <= allocations ? RC_NO_MEMORY : RC_OK) << "allocation " << n;
        if (n <= allocations) {
            EXPECT_TRUE(outcome.rows.empty()) << "allocation " << n;
        } else {
            EXPECT_EQ(outcome.rows, exampleRows());
        }
        expectNothingHeld("allocation " + std::to_string(n));
    }
}

// A short one-byte read delivers nothing. The header line's statement is read and dropped
// whatever comes of it, and the short read consumed no byte, so the search then goes on as
// usual; from there on a short read ends the statements and the probe.
int32_t expectedProbeResult(int32_t n, int32_t probeReads) {
    if (n == 1)
        return RC_FAILURE; // the 30-byte head
    if (n <= 1 + kHeaderLineReads)
        return RC_OK;
    return n <= probeReads ? RC_FAILURE : RC_OK;
}

TEST_F(TextResources, EveryReadShortDuringInfo) {
    const std::u16string name = text_test::wide(path_);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FileInfoRecord clean{};
    FilterInfoParams params{handle, &clean, nullptr};
    kernelTestReset();
    ASSERT_EQ(fltInfo(&params), RC_OK);
    const int32_t reads = kernelTestReadCalls();
    (void)kernelClose(handle);
    // One read for the head, then one for every byte up to the samples and the look-aheads.
    EXPECT_GT(reads, static_cast<int32_t>(text_test::examplePrologueLength()));

    for (int32_t n = 1; n <= reads + 1; ++n) {
        const text_test::InfoOutcome outcome = probeWith(kernelTestShortRead, n);
        const int32_t expected = expectedProbeResult(n, reads);
        EXPECT_EQ(outcome.result, expected) << "read " << n;
        if (expected == RC_OK) {
            EXPECT_EQ(std::memcmp(&outcome.info, &clean, sizeof clean), 0) << "read " << n;
        }
        expectNothingHeld("read " + std::to_string(n));
    }
}

TEST_F(TextResources, EveryReadShortDuringLoad) {
    FileInfoRecord info = text_test::probeFile(path_).info;
    kernelTestReset();
    (void)text_test::probeFile(path_);
    const int32_t probeReads = kernelTestReadCalls();
    kernelTestReset();
    ASSERT_EQ(text_test::loadFile(path_, &info, &bitmap_, 16).result, RC_OK);
    const int32_t reads = kernelTestReadCalls();
    // Three rows of 12 digits and CR LF: the last digit is byte 40, in the third block of 16.
    EXPECT_EQ(reads, probeReads + 3);

    for (int32_t n = 1; n <= reads + 1; ++n) {
        const text_test::LoadOutcome outcome = loadWith(kernelTestShortRead, n);
        // A short block of samples is followed by the next read: the rows still come whole.
        const int32_t expected = n > probeReads ? RC_OK : expectedProbeResult(n, probeReads);
        EXPECT_EQ(outcome.result, expected) << "read " << n;
        if (expected == RC_OK) {
            EXPECT_EQ(outcome.rows, exampleRows()) << "read " << n;
        } else {
            EXPECT_TRUE(outcome.rows.empty()) << "read " << n;
        }
        expectNothingHeld("read " + std::to_string(n));
    }
}

} // namespace
