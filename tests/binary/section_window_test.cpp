// The section window: seek translation as the sibling sees it and as it reaches the real
// file, and the calls that must not reach a sibling or exchange anything.
#include <climits>

#include "eps/siblings/registry.h"
#include "eps/siblings/section_window.h"
#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

constexpr uint32_t kSectionOffset = 5000;
constexpr uint32_t kSectionLength = 1000;
constexpr uint32_t kTrailing = 500;
constexpr int32_t kFileSize = kSectionOffset + kSectionLength + kTrailing;

// A file with a TIFF preview of 1000 bytes at offset 5000, followed by 500 more bytes; byte i
// of the file is (i * 7) & 0xFF. headerLength is what the header says the length is.
std::string windowFile(uint32_t headerLength) {
    std::string file = binaryEps({});
    file.resize(kFileSize);
    for (int32_t i = 30; i < kFileSize; ++i)
        file[static_cast<size_t>(i)] = static_cast<char>((i * 7) & 0xFF);
    setHeaderField(file, kTiffOffset, kSectionOffset);
    setHeaderField(file, kTiffLength, headerLength);
    return file;
}

struct SeekStep {
    DoubleSeek asked;
    int32_t reported;
    const char* forwarded; // what reached the kernel's previous seek; null: nothing
};

struct WindowCase {
    const char* name;
    uint32_t headerLength;
    std::vector<SeekStep> steps;
    int32_t readFrom; // real offset of the 4 bytes read after the seeks
};

const std::vector<WindowCase> kWindowCases = {
    {"section of 1000 bytes at 5000",
     kSectionLength,
     {{{0, KERNEL_SEEK_SET}, 0, "seek 5000 0 5ec7 -> 5000"},
      {{5, KERNEL_SEEK_CUR}, 5, "seek 5 1 5ec7 -> 5005"},
      {{0, KERNEL_SEEK_END}, 1000, "seek 6000 0 5ec7 -> 6000"},
      {{-10, KERNEL_SEEK_END}, 990, "seek 5990 0 5ec7 -> 5990"}},
     5990},
    {"no length given",
     0xFFFFFFFF,
     {{{0, KERNEL_SEEK_END}, kFileSize - 5000, "seek 0 2 5ec7 -> 6500"},
      {{-10, KERNEL_SEEK_END}, kFileSize - 5010, "seek -10 2 5ec7 -> 6490"},
      {{100, KERNEL_SEEK_SET}, 100, "seek 5100 0 5ec7 -> 5100"}},
     5100},
    // A failed seek is reported as the failure it is, and a target that no position can
    // express is refused before it reaches the kernel.
    {"failures stay failures",
     kSectionLength,
     {{{-6000, KERNEL_SEEK_SET}, -1, "seek -1000 0 5ec7 -> -1"},
      {{INT32_MAX - 100, KERNEL_SEEK_SET}, -1, nullptr},
      {{INT32_MAX, KERNEL_SEEK_END}, -1, nullptr},
      {{7, KERNEL_SEEK_SET}, 7, "seek 5007 0 5ec7 -> 5007"}},
     5007},
};

using BinaryWindow = BinaryTest;

TEST_F(BinaryWindow, SeekTranslation) {
    const std::string path = scratchDir("window") + "/file.eps";
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    for (const WindowCase& c : kWindowCases) {
        SCOPED_TRACE(c.name);
        const std::string file = windowFile(c.headerLength);
        writeBytes(path, file);
        doubleControlReset();
        DoubleScript& script = sibling(1).script;
        script.seekCount = static_cast<int32_t>(c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i)
            script.seeks[i] = c.steps[i].asked;
        script.readCount = 4;

        FileInfoRecord info{};
        ProbeRun run;
        markerLog().clear();
        probe(module, path, &info, nullptr, &run);
        ASSERT_EQ(run.result, RC_OK);

        // The double's seeks are the marker seeks that follow the probe's own.
        std::vector<std::string> forwarded;
        for (const std::string& line : markerLog())
            if (line.rfind("seek", 0) == 0)
                forwarded.push_back(line);
        ASSERT_GE(forwarded.size(), 1u);
        forwarded.erase(forwarded.begin()); // the probe's seek to the start
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(sibling(1).record.seekResults[i], c.steps[i].reported) << "step " << i;
            if (c.steps[i].forwarded != nullptr)
                expected.push_back(c.steps[i].forwarded);
        }
        EXPECT_EQ(forwarded, expected);
        ASSERT_EQ(sibling(1).record.bytesRead, 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sibling(1).record.bytes), 4),
                  file.substr(static_cast<size_t>(c.readFrom), 4));
    }
}

// Nothing is loaded, called or exchanged for an index out of range.
TEST_F(BinaryWindow, IndexThreeIsABadParameterWithNothingLoaded) {
    unloadSiblings();
    FileInfoRecord info{};
    FilterLoadParams params{u"/nonexistent.eps", nullptr, nullptr, 0, 0, &info, nullptr};
    startTrace();
    EXPECT_EQ(siblingLoadInSection(&params, 0, 3, 0, 10), RC_BAD_PARAMETER);
    EXPECT_EQ(siblingLoad(&params, 3), RC_BAD_PARAMETER);
    EXPECT_EQ(siblingLoadInSection(&params, 0, -1, 0, 10), RC_BAD_PARAMETER);
    EXPECT_FALSE(ensureSiblingLoaded(ownModuleHandle(), 3));
    const std::vector<std::string> events = stopTrace();
    EXPECT_EQ(countOf(events, "redirect"), 0);
    for (int32_t i = 0; i < kSiblingCount; ++i)
        EXPECT_EQ(siblingEntry(i)->module, nullptr);
    EXPECT_EQ(siblingEntry(3), nullptr);
}

// A sibling that is not there: 0, and the kernel's operations are never exchanged.
TEST_F(BinaryWindow, MissingSiblingGivesZeroWithNothingExchanged) {
    const std::string dir = scratchDir("missing");
    const std::string path = dir + "/file.eps";
    writeBytes(path, binaryEps({postScriptSection(), "", ""}));
    LoadedModule module(fixtureDir("doubles-missing") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());

    FileInfoRecord info{};
    ProbeRun run;
    startTrace();
    probe(module, path, &info, nullptr, &run);
    std::vector<std::string> events = stopTrace();
    EXPECT_EQ(run.result, RC_FAILURE);
    EXPECT_EQ(countOf(events, "redirect"), 0);

    ScopedTmpdir tmpdir(dir.c_str());
    info.format = FMT_EPS_POSTSCRIPT;
    const std::u16string name = wide(path);
    FilterLoadParams params{name.c_str(), nullptr, recordRow, 0, 4096, &info, nullptr};
    startTrace();
    EXPECT_EQ(module.fltLoad(&params), RC_FAILURE);
    events = stopTrace();
    EXPECT_EQ(countOf(events, "redirect"), 0);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"file.eps"}) << "temporary file left";
}

} // namespace
} // namespace binary_test
