// fltInfo on DOS EPS binary files: which section goes to which sibling, in which order, what
// the sibling sees through the window, and what the record says afterwards.
#include <cstring>

#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

// Ordered by sibling index: PostScript, TIFF, WMF. The values differ from each other so that the
// format left in a record tells which double wrote it last.
constexpr int32_t kStamp[3] = {1100, 1101, 1102}; // what each double writes into format
// Turned into a null pointer by the test, which keeps "no record" apart from a record whose flags
// are 0.
constexpr uint32_t kNoOptions = 0xFFFFFFFF;       // no LoadOptions record at all

const std::string kPostScript = postScriptSection();
// Longer than 30 bytes, so the probe's read of the section succeeds and the refusal is due to the
// text, not to a short read.
const std::string kNotPostScript = "%%NotAProgram but long enough to be read whole\n";
const std::string kWmf = wmfSection();
const std::string kTiff = tiffSection();

// asked lists the siblings expected to be called, as letters P, T and W. Its last letter also
// tells whose stamp remains in format when the probe fails. Mind the order of the fields: the
// section flags run PostScript, WMF, TIFF, but the answers run PostScript, TIFF, WMF.
struct PreferenceCase {
    const char* name;
    const char* dir;
    bool postScript, wmf, tiff;
    bool postScriptIsText;
    bool postScriptLengthZero;
    uint32_t options;
    int32_t postScriptAnswer, tiffAnswer, wmfAnswer;
    int32_t result;
    int32_t format; // on RC_OK
    const char* asked;
};

// An answer of 1 is acceptance. In the third row, PostScript answers 0 and TIFF 1, so both are
// asked ("PT") and the TIFF format wins. If TIFF refuses as well, the probe fails although WMF
// would accept, since a TIFF section that is present rules WMF out.
const PreferenceCase kPreferenceCases[] = {
    {"postscript accepted", "doubles", true, true, true, true, false, kNoOptions, 1, 1, 1, RC_OK,
     FMT_EPS_POSTSCRIPT, "P"},
    {"flags without the skip bit", "doubles", true, true, true, true, false,
     ~LOADOPT_SKIP_POSTSCRIPT, 1, 1, 1, RC_OK, FMT_EPS_POSTSCRIPT, "P"},
    {"postscript refused gives way to tiff", "doubles", true, true, true, true, false, 0, 0, 1, 1,
     RC_OK, FMT_EPS_TIFF_PREVIEW, "PT"},
    {"postscript error code is not passed on", "doubles", true, false, true, true, false, 0,
     RC_BAD_FORMAT, 1, 1, RC_OK, FMT_EPS_TIFF_PREVIEW, "PT"},
    {"section that is not postscript text", "doubles", true, true, true, false, false, 0, 1, 1, 1,
     RC_OK, FMT_EPS_TIFF_PREVIEW, "T"},
    {"postscript length 0", "doubles", true, true, true, true, true, 0, 1, 1, 1, RC_OK,
     FMT_EPS_TIFF_PREVIEW, "T"},
    {"skip postscript, tiff", "doubles", true, true, true, true, false, LOADOPT_SKIP_POSTSCRIPT, 1,
     1, 1, RC_OK, FMT_EPS_TIFF_PREVIEW, "T"},
    {"skip postscript, wmf", "doubles", true, true, false, true, false, LOADOPT_SKIP_POSTSCRIPT, 1,
     1, 1, RC_OK, FMT_EPS_WMF_PREVIEW, "W"},
    {"postscript sibling missing", "doubles-missing", true, true, true, true, false, 0, 1, 1, 1,
     RC_OK, FMT_EPS_TIFF_PREVIEW, "T"},
    {"refused tiff never falls back to wmf", "doubles", true, true, true, true, false, 0, 0, 0, 1,
     RC_FAILURE, 0, "PT"},
    {"tiff answer 2 is not success", "doubles", false, true, true, true, false, 0, 1, 2, 1,
     RC_FAILURE, 0, "T"},
    {"only wmf, accepted", "doubles", false, true, false, true, false, 0, 1, 1, 1, RC_OK,
     FMT_EPS_WMF_PREVIEW, "W"},
    {"only wmf, refused", "doubles", false, true, false, true, false, 0, 1, 1, 0, RC_FAILURE, 0,
     "W"},
    {"only postscript, refused", "doubles", true, false, false, true, false, 0, 0, 1, 1, RC_FAILURE,
     0, "P"},
    {"no section at all", "doubles", false, false, false, true, false, 0, 1, 1, 1, RC_FAILURE, 0,
     ""},
};

// Letters other than P and T give 2, so it should be called only with a letter taken from asked,
// and never for an empty one.
int32_t siblingOf(char letter) {
    return letter == 'P' ? 0 : letter == 'T' ? 1 : 2;
}

class BinaryProbe : public BinaryTest {
  protected:
    // Each double reports the section's length, comes back to its start and reads 8 bytes.
    void scriptDoubles(int32_t postScript, int32_t tiff, int32_t wmf) {
        const int32_t answers[3] = {postScript, tiff, wmf};
        for (int32_t i = 0; i < 3; ++i) {
            DoubleScript& script = sibling(i).script;
            script.infoResult = answers[i];
            // The double writes its stamp whether it accepts or refuses; the expected format after
            // a failure relies on that.
            script.stampFormat = kStamp[i];
            script.seekCount = 2;
            // The seek to the end returns the section's length, and the second one returns to 0 so
            // that the read starts with the section's first bytes.
            script.seeks[0] = {0, KERNEL_SEEK_END};
            script.seeks[1] = {0, KERNEL_SEEK_SET};
            script.readCount = 8;
        }
    }
};

TEST_F(BinaryProbe, OrderOfPreference) {
    const std::string dir = scratchDir("preference");
    for (const PreferenceCase& c : kPreferenceCases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the scripting, so that each case starts with call counts of zero
        // and with its own answers.
        doubleControlReset();
        scriptDoubles(c.postScriptAnswer, c.tiffAnswer, c.wmfAnswer);
        EpsSections sections;
        if (c.postScript)
            sections.postScript = c.postScriptIsText ? kPostScript : kNotPostScript;
        if (c.wmf)
            sections.wmf = kWmf;
        if (c.tiff)
            sections.tiff = kTiff;
        std::string file = binaryEps(sections);
        // Captured before the PostScript length may be set to 0, and in sibling order, which
        // differs from the order in EpsSections.
        const std::string sectionBytes[3] = {sectionOf(file, kPostScriptOffset),
                                             sectionOf(file, kTiffOffset),
                                             sectionOf(file, kWmfOffset)};
        if (c.postScriptLengthZero)
            setHeaderField(file, kPostScriptLength, 0);
        const std::string path = dir + "/case.eps";
        writeBytes(path, file);

        LoadedModule module(fixtureDir(c.dir) + "/" + moduleFileName());
        ASSERT_TRUE(module.ok());
        FileInfoRecord info{};
        // A value that is neither a stamp nor an expected format, so an untouched field can be
        // recognised.
        info.format = -1;
        LoadOptions options{};
        options.flags = c.options == kNoOptions ? 0 : c.options;
        LoadOptions* optionsPointer = c.options == kNoOptions ? nullptr : &options;
        ProbeRun run;
        probe(module, path, &info, optionsPointer, &run);

        EXPECT_EQ(run.result, c.result);
        const std::string asked = c.asked;
        // On success the probe's own format stands. On failure the last sibling's stamp is left:
        // "PT" ends in T, which gives kStamp[1] = 1101. With nobody asked, the initial -1 stays.
        int32_t expectedFormat = c.format;
        if (c.result != RC_OK)
            expectedFormat = asked.empty() ? -1 : kStamp[siblingOf(asked.back())];
        EXPECT_EQ(info.format, expectedFormat);
        // The mark goes with the TIFF format alone; in the other cases it keeps the 0 from the
        // record's initialisation.
        EXPECT_EQ(info.tiffPreviewMark, expectedFormat == FMT_EPS_TIFF_PREVIEW ? 1 : 0);

        for (int32_t i = 0; i < 3; ++i) {
            const DoubleRecord& seen = sibling(i).record;
            // "PTW"[i] turns a sibling index into its letter, so i = 1 looks for T in asked.
            const bool wasAsked = asked.find("PTW"[i]) != std::string::npos;
            SCOPED_TRACE(std::string("sibling ") + "PTW"[i]);
            ASSERT_EQ(seen.infoCalls, wasAsked ? 1 : 0);
            if (!wasAsked)
                continue;
            // The block unchanged, the section seen as a whole file.
            EXPECT_EQ(seen.infoParams, &run.params);
            EXPECT_EQ(seen.handle, run.handle);
            EXPECT_EQ(seen.loadOptions, optionsPointer);
            // A seek to the end gives the length of the section, not of the file, so the sibling
            // cannot tell that more bytes surround it.
            EXPECT_EQ(seen.seekResults[0], static_cast<int32_t>(sectionBytes[i].size()));
            EXPECT_EQ(seen.seekResults[1], 0);
            ASSERT_EQ(seen.bytesRead, 8);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.bytes), 8),
                      sectionBytes[i].substr(0, 8));
            // During the call the window's operations were in force, all with one record.
            EXPECT_NE(seen.openInForce, operationsInForce().open);
            EXPECT_NE(seen.seekInForce, operationsInForce().seek);
            EXPECT_NE(seen.closeInForce, operationsInForce().close);
            EXPECT_NE(seen.openDataInForce, kMarkerData);
            // The same data pointer for open, seek and close shows that the three work on one
            // shared window record and not on separate ones.
            EXPECT_EQ(seen.seekDataInForce, seen.openDataInForce);
            EXPECT_EQ(seen.closeDataInForce, seen.openDataInForce);
        }
        expectClean(c.name);
    }
}

// The probe reads 30 bytes at the PostScript offset, comes back to the start, and only then
// asks the sibling; with the skip flag it never goes there.
TEST_F(BinaryProbe, ReadsThirtyBytesAtThePostScriptOffsetUnlessSkipped) {
    const std::string path = scratchDir("thirty") + "/file.eps";
    // The TIFF section gives the second probe, which skips PostScript, something to accept.
    const std::string file = binaryEps({kPostScript, "", kTiff});
    writeBytes(path, file);
    const uint32_t psOffset = headerField(file, kPostScriptOffset);
    // Left without its result, so that it can be completed for the exact comparison and also serve
    // as a prefix in the search further down.
    const std::string seekToPostScript = "seek " + std::to_string(psOffset) + " 0 5ec7";

    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    FileInfoRecord info{};
    ProbeRun run;
    probe(module, path, &info, nullptr, &run);
    ASSERT_EQ(run.result, RC_OK);
    // The head is read from position 0, then 30 bytes at the PostScript offset. The last seek puts
    // the handle back at the start before a sibling is asked.
    const std::vector<std::string> expected = {
        "open -> " + std::to_string(run.handle),
        "seek 0 0 5ec7 -> 0",
        "read 30 -> 30",
        seekToPostScript + " -> " + std::to_string(psOffset),
        "read 30 -> 30",
        "seek 0 0 5ec7 -> 0",
    };
    // Guards the begin() + 6 below, which needs at least six entries. More may follow, and they
    // are not compared.
    ASSERT_GE(markerLog().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(markerLog().begin(), markerLog().begin() + 6), expected);

    // Log and records still hold the first probe, whose seek to the PostScript offset would make
    // the checks below fail.
    markerLog().clear();
    doubleControlReset();
    LoadOptions skip{};
    skip.flags = LOADOPT_SKIP_POSTSCRIPT;
    probe(module, path, &info, &skip, &run);
    ASSERT_EQ(run.result, RC_OK);
    EXPECT_EQ(info.format, FMT_EPS_TIFF_PREVIEW);
    for (const std::string& line : markerLog())
        EXPECT_NE(line.rfind(seekToPostScript, 0), 0u) << line;
    EXPECT_EQ(countOf(markerLog(), "read 30"), 1) << "only the head is read";
    EXPECT_EQ(sibling(0).record.infoCalls, 0);
}

// Fewer than 30 bytes at the PostScript offset ends the probe: no preview is tried.
TEST_F(BinaryProbe, ShortPostScriptSectionAtTheEndFailsWithoutTryingPreviews) {
    const std::string path = scratchDir("short") + "/file.eps";
    std::string file = binaryEps({"", "", kTiff});
    // The offset is set while the file still ends there; the 29 bytes are appended afterwards.
    // Header and file agree with each other, yet a read of 30 bytes at that place gets one too
    // few.
    setHeaderField(file, kPostScriptOffset, static_cast<uint32_t>(file.size()));
    setHeaderField(file, kPostScriptLength, 29);
    file += kPostScript.substr(0, 29);
    writeBytes(path, file);

    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    FileInfoRecord info{};
    ProbeRun run;
    probe(module, path, &info, nullptr, &run);
    EXPECT_EQ(run.result, RC_FAILURE);
    // The TIFF section is intact and could have been offered, so a count of 0 for sibling 1 shows
    // that the probe stopped early.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(sibling(i).record.infoCalls, 0);
}

// TIFF chosen: the probe writes format and the mark; the rest is the sibling's.
TEST_F(BinaryProbe, TiffChosenStampsFormatAndMarkOverWhatTheSiblingWrote) {
    const std::string path = scratchDir("stamp") + "/file.eps";
    writeBytes(path, binaryEps({"", kWmf, kTiff}));
    // With no PostScript section the TIFF double is the one asked, and it leaves 1101 in format
    // for the probe to overwrite.
    sibling(1).script.stampFormat = kStamp[1];

    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());
    FileInfoRecord info{};
    // Set beforehand and not scripted for the double, so they would change only if the probe
    // cleared or rewrote the record.
    info.width = 77;
    info.height = 55;
    ProbeRun run;
    probe(module, path, &info, nullptr, &run);
    ASSERT_EQ(run.result, RC_OK);
    EXPECT_EQ(info.format, FMT_EPS_TIFF_PREVIEW);
    EXPECT_EQ(info.tiffPreviewMark, 1);
    EXPECT_EQ(info.width, 77);
    EXPECT_EQ(info.height, 55);
}

// Every allocation of the binary branch failing in turn gives RC_NO_MEMORY and leaks nothing.
TEST_F(BinaryProbe, EveryAllocationFailingInTurn) {
    const std::string path = scratchDir("alloc") + "/file.eps";
    writeBytes(path, binaryEps({kPostScript, "", kTiff}));
    LoadedModule module(fixtureDir("doubles") + "/" + moduleFileName());
    ASSERT_TRUE(module.ok());

    // The count starts at zero for a probe without faults, which then tells how many allocations
    // there are to fail.
    kernelTestReset();
    FileInfoRecord info{};
    ProbeRun run;
    probe(module, path, &info, nullptr, &run);
    ASSERT_EQ(run.result, RC_OK);
    const int32_t allocations = kernelTestAllocationCalls();
    ASSERT_EQ(allocations, 2);
    for (int32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        kernelTestReset();
        // Clears the calls recorded by the earlier probe, without which the sum below would not be
        // 0.
        doubleControlReset();
        kernelTestFailAllocation(n);
        probe(module, path, &info, nullptr, &run);
        EXPECT_EQ(run.result, RC_NO_MEMORY);
        // Only PostScript and TIFF are added up, because the file has no WMF section. An
        // allocation that fails must end the probe before either is asked.
        EXPECT_EQ(sibling(0).record.infoCalls + sibling(1).record.infoCalls, 0);
        expectClean("allocation " + std::to_string(n));
    }
}

} // namespace
} // namespace binary_test
