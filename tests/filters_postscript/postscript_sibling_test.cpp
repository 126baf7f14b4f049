// The PostScript filter module (VANTRICE.DLL), loaded as the kernel loads it and called
// through its entry points. Its pages are compared pixel for pixel with what the gs command
// renders from the same file with the same device settings.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/filters_postscript/ps_sibling_fixture.h"

namespace siblingtest {
namespace {

// Files from other projects: plots with zero and non-zero origins, a box given "(atend)" (the
// interpreter then keeps the whole A4 page), a drawing whose %%HiResBoundingBox refines its
// %%BoundingBox, a CMYK colorimage.
TEST_F(PostScriptSiblingTest, RendersCorpusFilesLikeTheGsCommand) {
    for (const char* name :
         {"zero_bb.eps", "non_zero_bb.eps", "zero_bb_trailer.eps",
          "zero_bb_eof_before_boundingbox.eps", "illu10_no_preview.eps", "pil_sample_cmyk.eps"})
        expectRendersLikeGs(corpusFile(name));
}

TEST_F(PostScriptSiblingTest, RendersAtTheResolutionOfTheLoadOptions) {
    for (int32_t dpi : {72, 150, 300}) {
        GsRendering how;
        how.dpi = dpi;
        expectRendersLikeGs(corpusFile("non_zero_bb.eps"), how);
    }
}

// Page sizes follow the interpreter's reading of the header, also where it surprises: the
// size is rounded to the nearest pixel, a %%HiResBoundingBox wins over a %%BoundingBox in
// either order, boxes after %%EndComments and malformed boxes are ignored, and a file that
// is not EPS keeps the A4 page.
TEST_F(PostScriptSiblingTest, SizesThePageAsTheInterpreterDoes) {
    const std::string body = "0.2 0.4 0.8 setrgbcolor -50 -50 moveto 300 400 lineto 0 300 "
                             "lineto fill /Times-Roman findfont 12 scalefont setfont 5 5 moveto "
                             "(Text at 12 pt) show showpage\n";
    struct Head {
        const char* name;
        std::string text;
    };
    const Head heads[] = {
        {"fractional", epsProgram("%%BoundingBox: 0 0 100 50\n%%HiResBoundingBox: 0.5 0.5 "
                                  "100.25 50.75\n%%EndComments\n",
                                  body)},
        {"hires_first", epsProgram("%%HiResBoundingBox: 10 10 80.4 60.6\n%%BoundingBox: 0 0 "
                                   "200 200\n%%EndComments\n",
                                   body)},
        {"origin_offset", epsProgram("%%BoundingBox: -20 30 130 97\n%%EndComments\n", body)},
        {"radix_and_exponent",
         epsProgram("%%BoundingBox: 16#10 0 1.2e2 8#100\n%%EndComments\n", body)},
        {"after_end_comments", epsProgram("%%EndComments\n%%BoundingBox: 0 0 50 50\n", body)},
        {"malformed", epsProgram("%%BoundingBox: 0 0 fifty\n%%EndComments\n", body)},
        {"crlf", epsProgram("%%BoundingBox: 0 0 61 43\r\n%%EndComments\r\n", body)},
        {"not_eps", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 50 50\n%%EndComments\n" + body},
        {"plain", "%!PS\n" + body},
    };
    for (const Head& head : heads)
        expectRendersLikeGs(writeProgram(std::string(head.name) + ".eps", head.text));
}

// The PostScript section of a DOS EPS file, seen through a section window: fltInfo reads the
// section's own header; the section copied out (as the EPS module hands it over) renders like
// the gs command renders that copy.
TEST_F(PostScriptSiblingTest, ReadsTheSectionOfADosEpsFile) {
    const std::string dos = corpusFile("1.eps");
    const DosEpsSections sections = readDosEpsHeader(dos);
    ASSERT_NE(sections.postScriptOffset, 0u);
    const ProbeResult probe =
        probeSection(module_, dos, sections.postScriptOffset, int32_t(sections.postScriptLength));
    ASSERT_EQ(probe.result, RC_OK);
    EXPECT_TRUE(probe.handleStillOpen);
    const std::string section =
        readBytes(dos).substr(sections.postScriptOffset, sections.postScriptLength);
    const std::string copy = writeProgram("section.eps", section);
    PageImage expected;
    ASSERT_TRUE(renderWithGs(copy, {}, dir_.path("gs.ppm"), &expected));
    EXPECT_EQ(probe.info.width, expected.width);
    EXPECT_EQ(probe.info.height, expected.height);
    expectRendersLikeGs(copy);
}

// A program that draws without showpage: what it drew, as the gs command shows it after an
// explicit showpage.
TEST_F(PostScriptSiblingTest, ShowsAProgramWithoutShowpage) {
    GsRendering how;
    how.extraPostScript = "showpage";
    expectRendersLikeGs(corpusFile("reqd_showpage.eps"), how);
}

// Each attempt to reach a file or a command, wrapped in "stopped", paints one square: green
// when refused, red when it went through. All must be refused, with nothing changed on disk,
// also when the environment asks the interpreter to drop safe mode.
TEST_F(PostScriptSiblingTest, RefusesFileAccessAndCommands) {
    const std::string victim = dir_.path("victim.txt");
    const std::string secret = dir_.path("secret.txt");
    const std::string created = dir_.path("created.txt");
    const std::string renamed = dir_.path("renamed.txt");
    const std::string marker = dir_.path("marker.txt");
    writeBytes(victim, "keep me");
    writeBytes(secret, "top secret");
    const std::string attempts[] = {
        "(" + created + ") (w) file dup (x) writestring closefile",
        "(" + victim + ") (a) file dup (x) writestring closefile",
        "(" + victim + ") deletefile",
        "(" + victim + ") (" + renamed + ") renamefile",
        "(%pipe%touch " + marker + ") (w) file closefile",
        "(%pipe%touch " + marker + ") (r) file closefile",
        "(" + secret + ") (r) file 100 string readstring pop pop",
        "(/etc/passwd) (r) file 100 string readstring pop pop",
        // Listing the directory fails unless it names at least one of the files there.
        "/found false def (" + dir_.path("*") +
            ") { pop /found true def } 256 string filenameforall found not { stop } if",
    };
    std::string body = "/square { 20 mul 0 20 20 rectfill } def\n";
    int index = 0;
    for (const std::string& attempt : attempts)
        body += "{ " + attempt + " } stopped { 0 1 0 } { 1 0 0 } ifelse setrgbcolor " +
                std::to_string(index++) + " square\n";
    body += "showpage\n";
    const std::string program =
        writeProgram("attack.eps", epsProgram("%%BoundingBox: 0 0 " + std::to_string(20 * index) +
                                                  " 20\n%%EndComments\n",
                                              body));

    for (const char* environment : {"", "-dNOSAFER"}) {
        SCOPED_TRACE(std::string("GS_OPTIONS=") + environment);
        setenv("GS_OPTIONS", environment, 1);
        LoadResult loaded = loadWith(program, optionWith(&LoadOptions::resolution, 72));
        unsetenv("GS_OPTIONS");
        ASSERT_EQ(loaded.result, RC_OK);
        const std::vector<uint8_t> rgb = bitmapPage(loaded.bitmap).samples;
        for (int i = 0; i < index; ++i) {
            const size_t centre = (size_t(10) * loaded.bitmap.width + size_t(i) * 20 + 10) * 3;
            EXPECT_EQ(rgb[centre], 0) << attempts[i];
            EXPECT_EQ(rgb[centre + 1], 255) << attempts[i];
        }
        EXPECT_EQ(readBytes(victim), "keep me");
        EXPECT_FALSE(std::filesystem::exists(created));
        EXPECT_FALSE(std::filesystem::exists(renamed));
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

// Endless programs are stopped at the time bound of the load options and reported as such;
// the child that ran them is gone.
TEST_F(PostScriptSiblingTest, StopsEndlessProgramsAtTheTimeBound) {
    const std::string programs[] = {"{} loop", "/f { f } def f",
                                    "{ { {} loop } stopped pop } loop"};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::string path = writeProgram("endless.ps", "%!PS\n" + program + "\n");
        LoadOptions options{};
        options.timeoutSeconds = 2;
        LoadControls controls;
        controls.options = &options;
        const HeldResources before = heldResources();
        const auto start = std::chrono::steady_clock::now();
        LoadResult loaded = loadFile(module_, path, controls);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        EXPECT_EQ(loaded.result, RC_TIMED_OUT);
        // Far below the default bound of 30 s: the option was used.
        EXPECT_LT(seconds, 20);
        EXPECT_TRUE(loaded.flags.empty());
        EXPECT_EQ(heldResources(), before);
        EXPECT_TRUE(noChildLeft());
    }
}

// Programs that fail: a result code, no rows, nothing held, and in the kernel's note the
// error as the interpreter reports it (the gs command prints the same "Error:" line).
TEST_F(PostScriptSiblingTest, ReportsFailingPrograms) {
    struct Failing {
        const char* program;
        int32_t cause;
        const char* note;
    };
    const Failing failing[] = {
        {"1 0 div showpage", KERNEL_CAUSE_POSTSCRIPT_ERROR, "/undefinedresult in --div--"},
        {"(unterminated string", KERNEL_CAUSE_POSTSCRIPT_ERROR,
         "/syntaxerror in /--%ztokenexec_continue--"},
        {"} showpage", KERNEL_CAUSE_POSTSCRIPT_ERROR, "/syntaxerror in /--%ztokenexec_continue--"},
        {"nosuchoperator showpage", KERNEL_CAUSE_POSTSCRIPT_ERROR, "/undefined in nosuchoperator"},
        {"quit", KERNEL_CAUSE_NO_PAGE, "the program drew no page"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.program);
        const std::string path = writeProgram("failing.ps", std::string("%!PS\n") + f.program);
        const HeldResources before = heldResources();
        LoadResult loaded = loadFile(module_, path);
        EXPECT_EQ(loaded.result, RC_BAD_FORMAT);
        EXPECT_TRUE(loaded.flags.empty());
        EXPECT_EQ(heldResources(), before);
        char note[KERNEL_NOTE_CHARS];
        EXPECT_EQ(kernelFailureNote(note, sizeof note), f.cause);
        EXPECT_STREQ(note, f.note);
        kernelClearFailureNote();
    }
    // Reading %stdin gets an end of file at once, not the caller's input.
    const std::string reader = writeProgram(
        "stdin.ps", "%!PS\n{ (%stdin) (r) file read pop pop } stopped pop /Helvetica findfont "
                    "10 scalefont setfont 10 10 moveto (x) show");
    EXPECT_EQ(loadWith(reader, optionWith(&LoadOptions::timeoutSeconds, 10)).result, RC_OK);
}

// Pages beyond the size bound are refused by fltInfo and fltLoad alike, from the header and
// before the interpreter runs, with the page's size and the limit in the kernel's note.
TEST_F(PostScriptSiblingTest, RefusesHugePages) {
    const std::string boxed = writeProgram(
        "huge.eps", epsProgram("%%BoundingBox: 0 0 100000 100000\n%%EndComments\n", "showpage\n"));
    EXPECT_EQ(probeFile(module_, boxed).result, RC_NO_MEMORY);
    char note[KERNEL_NOTE_CHARS];
    EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_PAGE_TOO_LARGE);
    EXPECT_STREQ(note, "the page is 133333 x 133333 pixels (50863 MiB) at 96 dpi, above the "
                       "limit of 1024 MiB");
    kernelClearFailureNote();
    EXPECT_EQ(loadFile(module_, boxed).result, RC_NO_MEMORY);
    EXPECT_EQ(kernelFailureNote(nullptr, 0), KERNEL_CAUSE_PAGE_TOO_LARGE);
    EXPECT_TRUE(noChildLeft());
}

// Boxes that the interpreter cannot use: four tokens that are not all numbers (a typecheck),
// no width or height (a configurationerror), or too small for a pixel. The gs command fails
// on each, and so do fltInfo and fltLoad, saying why, before any interpreter runs.
TEST_F(PostScriptSiblingTest, RefusesUnusableBoundingBoxes) {
    for (const char* box :
         {"a b c d", "0 0 100 (x)", "0 0 0 0", "100 100 50 50", "0 0 100 -0", "0 0 0.3 0.3"}) {
        SCOPED_TRACE(box);
        const std::string path = writeProgram(
            "box.eps", epsProgram(std::string("%%BoundingBox: ") + box + "\n%%EndComments\n",
                                  "0 0 1 setrgbcolor 0 0 50 50 rectfill showpage\n"));
        PageImage gs;
        EXPECT_FALSE(renderWithGs(path, {}, dir_.path("gs.ppm"), &gs));
        EXPECT_EQ(probeFile(module_, path).result, RC_BAD_FORMAT);
        EXPECT_EQ(kernelFailureNote(nullptr, 0), KERNEL_CAUSE_BOUNDING_BOX);
        kernelClearFailureNote();
        EXPECT_EQ(loadFile(module_, path).result, RC_BAD_FORMAT);
        EXPECT_EQ(kernelFailureNote(nullptr, 0), KERNEL_CAUSE_BOUNDING_BOX);
        EXPECT_TRUE(noChildLeft());
    }
}

// The page is the one fltInfo reports, whatever size the program asks for itself: a plain
// PostScript program that sets a huge page, or a letter page, still gets the A4 page.
TEST_F(PostScriptSiblingTest, KeepsThePageSizeThatFltInfoReports) {
    for (const char* size : {"100000 100000", "612 792"}) {
        SCOPED_TRACE(size);
        const std::string set = writeProgram(
            "setpage.ps", std::string("%!PS\n<< /PageSize [") + size +
                              "] >> setpagedevice 0 0 1 setrgbcolor 0 0 moveto 600 800 lineto "
                              "0 800 lineto fill showpage\n");
        const ProbeResult probe = probeFile(module_, set);
        ASSERT_EQ(probe.result, RC_OK);
        EXPECT_EQ(probe.info.width, 793);
        EXPECT_EQ(probe.info.height, 1123);
        LoadResult loaded = loadFile(module_, set);
        ASSERT_EQ(loaded.result, RC_OK);
        EXPECT_EQ(loaded.bitmap.width, 793);
        EXPECT_EQ(loaded.bitmap.height, 1123);
        kernelFreeBitmap(&loaded.bitmap);
    }
}

TEST_F(PostScriptSiblingTest, PassesACallbackResultBackAtOnce) {
    const std::string path = corpusFile("non_zero_bb.eps");
    for (int32_t stop : {int32_t{RC_FAILURE}, int32_t{-77}}) {
        LoadControls controls;
        controls.stopAtRow = 1;
        controls.stopResult = stop;
        const HeldResources before = heldResources();
        LoadResult loaded = loadFile(module_, path, controls);
        EXPECT_EQ(loaded.result, stop);
        EXPECT_EQ(loaded.rowIndices, (std::vector<int32_t>{0, 1}));
        kernelFreeBitmap(&loaded.bitmap);
        EXPECT_EQ(heldResources(), before);
    }
}

TEST_F(PostScriptSiblingTest, RecognisesOnlyPostScript) {
    struct Text {
        const char* name;
        std::string bytes;
    };
    const Text texts[] = {{"empty", ""},
                          {"short", "%!P"},
                          {"lower_case", "%!ps\nshowpage\n"},
                          {"dos_eps", readBytes(corpusFile("1.eps"))},
                          {"tiff", std::string("II*\0\x08\0\0\0", 8)}};
    for (const Text& text : texts) {
        SCOPED_TRACE(text.name);
        const std::string path = writeProgram(text.name, text.bytes);
        EXPECT_EQ(probeFile(module_, path).result, RC_FAILURE);
        // Loaded regardless, it never reaches the interpreter.
        EXPECT_EQ(loadFile(module_, path).result, RC_BAD_FORMAT);
    }
    EXPECT_EQ(probeFile(module_, writeProgram("min", "%!PS")).result, RC_OK);
}

TEST_F(PostScriptSiblingTest, ChecksItsArguments) {
    EXPECT_EQ(module_.info(nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(module_.load(nullptr), RC_BAD_PARAMETER);
    ASSERT_NE(module_.save, nullptr);
    EXPECT_EQ(module_.save(nullptr), RC_BAD_PARAMETER);
    FilterSaveParams save{};
    EXPECT_EQ(module_.save(&save), RC_BAD_FORMAT);

    const std::string path = corpusFile("zero_bb.eps");
    // Out of range: refused by both entry points.
    for (LoadOptions options :
         {optionWith(&LoadOptions::resolution, -1), optionWith(&LoadOptions::resolution, 100000),
          optionWith(&LoadOptions::timeoutSeconds, -1), optionWith(&LoadOptions::alphaBits, 3)}) {
        EXPECT_EQ(probeFile(module_, path, &options).result, RC_BAD_PARAMETER);
        EXPECT_EQ(loadWith(path, options).result, RC_BAD_PARAMETER);
    }
    kernelTestFailOpen(1);
    EXPECT_EQ(loadFile(module_, path).result, RC_OPEN_FAILED);
    EXPECT_EQ(loadFile(module_, dir_.path("missing.eps")).result, RC_OPEN_FAILED);
    // The first read checks "%!PS", the second reads the head, the third takes the program.
    kernelTestShortRead(3);
    EXPECT_EQ(loadFile(module_, path).result, RC_READ_FAILED);
}

} // namespace
} // namespace siblingtest
