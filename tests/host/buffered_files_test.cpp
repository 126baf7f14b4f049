// The kernel's buffered files against a plain model of a file: every read, write and seek in
// a sequence gives what the model gives, and the file on disk ends up as the model says.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

// Sequences of reads, writes and seeks are held as lists of steps and replayed against two
// targets, a kernel file handle and an in-memory string with a position. The lists are either
// written out by hand or drawn from a seeded generator. A case fills a file on disk, opens it,
// compares the two results after each step, then closes the handle and compares the disk content
// with the string. Both sides must see the same steps in the same order, because the position and
// the byte counter carry over from one step to the next.
constexpr int32_t kWindow = 64 * 1024; // the kernel's buffer

// A Seek ignores count, and a Read or Write ignores offset and origin, so the builders below leave
// the unused fields at their defaults.
struct Step {
    enum Kind { Read, Write, Seek } kind;
    int32_t count = 0; // Read, Write
    int32_t offset = 0;
    int32_t origin = KERNEL_SEEK_SET;
};

// Builds a step and does no I/O. Inside this namespace an unqualified read(10), write(10) or
// seek(0) means these builders; the I/O happens later in runSteps.
Step read(int32_t count) {
    return {Step::Read, count};
}
Step write(int32_t count) {
    return {Step::Write, count};
}
Step seek(int32_t offset, int32_t origin = KERNEL_SEEK_SET) {
    return {Step::Seek, 0, offset, origin};
}
std::vector<Step> repeat(int times, const std::vector<Step>& steps) {
    std::vector<Step> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

// Takes the left list by value and appends to that copy, so longer sequences can be written as one
// expression, such as repeat(...) + readsInOrder(...) + repeat(...).
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a file does, without buffers.
struct FileModel {
    std::string data;
    // May stand beyond data.size(): seeking there is allowed and leaves the size alone until a
    // write follows.
    int64_t position = 0;

    std::string read(int32_t count) {
        // Needed before substr, which throws when the start lies beyond the end. The position
        // stays put: with 50 bytes and position 100, a read gives nothing and a following 3-byte
        // write lands at 100.
        if (position >= static_cast<int64_t>(data.size()))
            return "";
        // substr cuts the count at the end of the data, so a short read gives what is left and
        // moves the position by that amount only.
        const std::string got = data.substr(static_cast<size_t>(position), count);
        position += static_cast<int64_t>(got.size());
        return got;
    }
    void write(const std::string& bytes) {
        const size_t end = static_cast<size_t>(position) + bytes.size();
        // Growing first fills any gap with zeros. With 10 bytes and position 1000, a 5-byte write
        // makes 1005 bytes, of which 10 to 999 are zero. A write inside the data skips this and
        // keeps the tail.
        if (end > data.size())
            data.resize(end, '\0');
        data.replace(static_cast<size_t>(position), bytes.size(), bytes);
        position = static_cast<int64_t>(end);
    }
    int32_t seek(int32_t offset, int32_t origin) {
        const int64_t base = origin == KERNEL_SEEK_SET   ? 0
                             : origin == KERNEL_SEEK_CUR ? position
                                                         : static_cast<int64_t>(data.size());
        // A target before the start gives -1 and leaves the position as it was. From 30, an offset
        // of -31 is refused, and the next 5-byte read still starts at 30. The sum is taken in 64
        // bits, so it cannot overflow.
        if (base + offset < 0)
            return -1;
        position = base + offset;
        return static_cast<int32_t>(position);
    }
};

// Bytes that differ from write to write, so an overwrite that went wrong shows.
std::string freshBytes(int32_t count, uint32_t* counter) {
    std::string bytes(static_cast<size_t>(count), '\0');
    for (char& c : bytes)
        c = static_cast<char>((*counter)++ * 131u + 7u);
    return bytes;
}

struct IoCase {
    const char* name;
    int32_t existingBytes; // file content before the open
    int32_t openFlags;     // 0x102 truncates; 0x2 keeps the content
    std::vector<Step> steps;
};

// GoogleTest finds this by its name and prints the case's name for the parameter instead of a dump
// of the object's bytes.
void PrintTo(const IoCase& c, std::ostream* out) {
    *out << c.name;
}

class BufferedFiles : public KernelTest, public testing::WithParamInterface<IoCase> {};

// Kept apart from runCase because a failed ASSERT returns only from the function it stands in:
// runSteps stops, while runCase goes on to close the handle.
void runSteps(KernelHandle file, const std::vector<Step>& steps, FileModel* model,
              uint32_t* counter);

// Runs the steps on a kernel file and on the model side by side; the file is closed and
// compared with the model however far the steps got.
void runCase(const std::string& path, const IoCase& c) {
    uint32_t counter = 1;
    const std::string existing = freshBytes(c.existingBytes, &counter);
    writeBytes(path, existing);
    FileModel model;
    // The file on disk holds the existing bytes either way. With the create flag the open must
    // drop them, so the model starts empty; otherwise it starts with the same content.
    if ((c.openFlags & KERNEL_OPEN_CREATE) == 0)
        model.data = existing;

    const std::u16string name = wide(path);
    const KernelHandle file = kernelOpen(name.c_str(), c.openFlags, KERNEL_MODE_WRITABLE);
    ASSERT_GE(file, 0);
    runSteps(file, c.steps, &model, &counter);
    // The size includes what still stands in the buffer.
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_END), static_cast<int32_t>(model.data.size()));
    // Must come before the file is read back, since written bytes may still be in the kernel's
    // buffer until the close.
    EXPECT_EQ(kernelClose(file), 0);
    const std::string onDisk = readBytes(path);
    EXPECT_EQ(onDisk.size(), model.data.size());
    // Compared as a bool, so that a mismatch prints one line rather than two strings of up to
    // several megabytes.
    EXPECT_TRUE(onDisk == model.data) << "file contents differ from the model";
}

void runSteps(KernelHandle file, const std::vector<Step>& steps, FileModel* modelOut,
              uint32_t* counterOut) {
    FileModel& model = *modelOut;
    uint32_t& counter = *counterOut;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Shows the step's index and the position before it is carried out, which is enough to
        // find the failing step in a generated list.
        SCOPED_TRACE(testing::Message() << "step " << i << " at " << model.position);
        switch (step.kind) {
        case Step::Read: {
            std::string got(static_cast<size_t>(step.count), '\0');
            const int32_t n = kernelRead(file, got.data(), step.count);
            const std::string expected = model.read(step.count);
            // The count is checked before the resize below: a result of -1 turned into a size_t
            // would ask for an impossible length.
            ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
            got.resize(static_cast<size_t>(n));
            ASSERT_TRUE(got == expected) << "read " << step.count << " bytes differ";
            break;
        }
        case Step::Write: {
            const std::string bytes = freshBytes(step.count, &counter);
            ASSERT_EQ(kernelWrite(file, bytes.data(), step.count), step.count);
            model.write(bytes);
            break;
        }
        case Step::Seek:
            // A refused seek counts as agreement too, when both sides return -1. The reads that
            // follow then show whether the position was kept.
            ASSERT_EQ(kernelSeek(file, step.offset, step.origin),
                      model.seek(step.offset, step.origin));
            break;
        }
    }
}

TEST_P(BufferedFiles, AgreeWithTheModel) {
    runCase(testPath(), GetParam());
}

// The create bit is also what runCase tests to decide whether the model starts empty. Read access
// is included because these cases read back what they wrote.
constexpr int32_t kCreate = KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE;
constexpr int32_t kKeep = KERNEL_OPEN_READWRITE;

// Many cases aim at the edge of the 65536-byte window. ManyLinesAcrossWindows writes 1200 x 122 =
// 146400 bytes, then reads 122 from 65475, 61 on each side of the edge. WriteAfterSeekBack goes
// from 70000 back to 69900, writes up to 70100, and reads 20 bytes across the edge from 65530. The
// lambda at the end turns each case's name into the test's name, so names must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BufferedFiles,
    testing::Values(
        IoCase{"ReadBackWhatWasJustWritten",
               0,
               kCreate,
               {write(10), seek(0), read(10), read(5), seek(3), read(4)}},
        IoCase{"OverwriteInsideTheWindow",
               0,
               kCreate,
               {write(100), seek(50), write(10), seek(0), read(200)}},
        IoCase{"ReadAfterWriteReachesOldContent",
               1000,
               kKeep,
               {seek(10), write(5), read(100), seek(-200, KERNEL_SEEK_CUR), read(50), seek(990),
                write(20), seek(0), read(2000)}},
        IoCase{"OpeningForWritingTruncates", 5000, kCreate, {read(10), write(3), seek(0), read(9)}},
        IoCase{"SeekPastTheEndThenWrite",
               0,
               kCreate,
               {write(10), seek(1000), write(5), seek(0), read(2000)}},
        IoCase{"ReadPastTheEndGivesNothing",
               50,
               kKeep,
               {seek(100), read(10), write(3), seek(40, KERNEL_SEEK_SET), read(200),
                seek(5, KERNEL_SEEK_END), read(1)}},
        IoCase{"WriteAfterSeekBack",
               0,
               kCreate,
               {write(70000), seek(-100, KERNEL_SEEK_CUR), write(200), seek(kWindow - 6), read(20),
                seek(-30, KERNEL_SEEK_END), write(7), seek(0), read(80000)}},
        IoCase{"FileLargerThanTheBuffer",
               200000,
               kKeep,
               {read(2 * kWindow + 7), seek(kWindow - 1), read(3), write(kWindow + 11),
                seek(-70000, KERNEL_SEEK_CUR), read(140000), seek(-1, KERNEL_SEEK_END), write(2),
                seek(0), read(300000)}},
        IoCase{"LargeWritesAndReads",
               0,
               kCreate,
               {write(300000), seek(0), read(150000), read(150001), seek(100), write(200000),
                seek(0), read(400000), seek(kWindow), write(3 * kWindow), seek(kWindow - 1),
                read(3 * kWindow + 2)}},
        IoCase{"LargeWriteAfterASmallOne",
               0,
               kCreate,
               {write(5), write(200000), seek(1), read(10), seek(0), read(300000)}},
        IoCase{"ManyLinesAcrossWindows", 0, kCreate,
               repeat(1200, {write(122)}) +
                   std::vector<Step>{seek(0), read(146400), seek(kWindow - 61), read(122)}},
        IoCase{"ByteStepsAtAWindowEdge",
               70000,
               kKeep,
               {seek(kWindow - 1), read(1), seek(-1, KERNEL_SEEK_CUR), read(1), read(1),
                seek(-1, KERNEL_SEEK_CUR), write(1), seek(-2, KERNEL_SEEK_CUR), read(3),
                seek(-1, KERNEL_SEEK_CUR), write(1), read(1)}},
        IoCase{
            "NegativeSeekIsRefusedAndKeepsThePosition",
            100,
            kKeep,
            {seek(30), seek(-31, KERNEL_SEEK_CUR), read(5), seek(-200, KERNEL_SEEK_END), read(5)}}),
    [](const testing::TestParamInfo<IoCase>& info) { return std::string(info.param.name); });

// Many mixed steps of every size, fixed seeds, so that any failure repeats.
std::vector<Step> randomSteps(uint32_t seed, int count) {
    std::mt19937 random(seed);
    // Gives 0 to n - 1, for n above 0. The standard fixes the output of mt19937, and a plain
    // remainder keeps the steps the same with every library, which the distribution classes do not
    // promise.
    const auto below = [&](int32_t n) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    // Seven draws in ten are under 300 bytes, two are under one window and one is under three
    // windows, so small steps dominate but the paths for large transfers are reached as well.
    const auto size = [&] {
        switch (below(10)) {
        case 0:
            return below(3 * kWindow);
        case 1:
        case 2:
            return below(kWindow);
        default:
            return below(300);
        }
    };
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        switch (below(7)) {
        case 0:
        case 1:
            steps.push_back(read(size()));
            break;
        case 2:
        case 3:
            steps.push_back(write(size()));
            break;
        case 4:
            steps.push_back(seek(below(400000)));
            // Reaches well past the 100000 bytes the file starts with, so later writes leave gaps
            // and later reads may find nothing.
            break;
        case 5:
            // From one window back to just under one window forward; near the start of the file
            // the result can be negative, which tests the refusal.
            steps.push_back(seek(below(2 * kWindow) - kWindow, KERNEL_SEEK_CUR));
            break;
        default:
            // Lands between 900 bytes before the end and 99 bytes past it.
            steps.push_back(seek(below(1000) - 900, KERNEL_SEEK_END));
            break;
        }
    }
    return steps;
}

TEST_F(KernelTest, RandomSequencesAgreeWithTheModel) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        runCase(testPath(std::to_string(seed)),
                IoCase{"random", 100000, kKeep, randomSteps(seed, 1500)});
        // A fatal failure inside runCase does not end this function by itself; without the check
        // the remaining seeds would still run.
        if (HasFatalFailure())
            return;
    }
}

// Large files opened for reading are read ahead once they are read in order: reads of every
// size, steps back, jumps and reads past the end must still give what the file holds, whether
// the file ends inside a chunk of the read-ahead or exactly at one's end.
std::vector<Step> readsInOrder(uint32_t seed, int count, int32_t fileBytes) {
    std::mt19937 random(seed);
    const auto below = [&](int32_t n) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        // Of 40 draws, 37 are reads and 3 are seeks, so long stretches stay in order with an
        // occasional jump between them.
        switch (below(40)) {
        case 0:
            steps.push_back(seek(below(fileBytes)));
            break;
        case 1:
            steps.push_back(seek(-below(70000), KERNEL_SEEK_CUR));
            break;
        case 2:
            // At most 3 MiB back from the end, which stays inside the files of 9 MiB and more used
            // below.
            steps.push_back(seek(-below(3 << 20), KERNEL_SEEK_END));
            break;
        case 3:
        case 4:
            steps.push_back(read(below(3 << 20)));
            break;
        case 5:
        case 6:
        case 7:
            steps.push_back(read(below(kWindow)));
            break;
        default:
            steps.push_back(read(below(300000)));
            break;
        }
    }
    return steps;
}

TEST_F(KernelTest, LargeFilesReadInOrderAgreeWithTheModel) {
    const int32_t chunk = 1 << 20;
    // The first size ends 12345 bytes into its tenth chunk, the second exactly at the end of its
    // tenth.
    const int32_t sizes[] = {9 * chunk + 12345, 10 * chunk};
    for (const int32_t bytes : sizes) {
        for (const uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, seed " << seed);
            const int32_t chunksBefore = kernelTestReadAheadChunks();
            // In order from the start to past the end, in reads of the window's size and of
            // more, and then at random.
            const std::vector<Step> steps = repeat(80, {read(kWindow - 7), read(70001)}) +
                                            readsInOrder(seed, 400, bytes) + repeat(2, {read(0)});
            runCase(testPath(std::to_string(bytes) + "-" + std::to_string(seed)),
                    IoCase{"large", bytes, 0, steps});
            if (HasFatalFailure())
                return;
            // The counter is a running total, so only its growth since before this case counts.
            EXPECT_GT(kernelTestReadAheadChunks() - chunksBefore, 10) << "nothing was read ahead";
        }
    }
    // A reader that goes through the window, as a parser does, is left without one: the thread
    // and its chunks would cost memory and gain it nothing.
    const int32_t chunksBefore = kernelTestReadAheadChunks();
    // 4000 x 3000 = 12000000 bytes also passes the end: read 3496 gets the last 760 bytes and the
    // rest get none.
    runCase(testPath("window"), IoCase{"window", 10 * chunk, 0, repeat(4000, {read(3000)})});
    EXPECT_EQ(kernelTestReadAheadChunks(), chunksBefore);
}

TEST_F(KernelTest, ReadOnlyHandleRefusesWrites) {
    const std::string path = testPath();
    writeBytes(path, "read only");
    const std::u16string name = wide(path);
    const KernelHandle file = kernelOpen(name.c_str(), 0, KERNEL_MODE_READABLE);
    ASSERT_GE(file, 0);
    EXPECT_EQ(kernelWrite(file, "XY", 2), -1);
    char got[4] = {};
    EXPECT_EQ(kernelRead(file, got, 4), 4);
    // The refused write must not have moved the position, so this read starts at the first byte.
    // The array has no terminator, hence the explicit length.
    EXPECT_EQ(std::string(got, 4), "read");
    EXPECT_EQ(kernelClose(file), 0);
    EXPECT_EQ(readBytes(path), "read only");
}

} // namespace
} // namespace host_test
