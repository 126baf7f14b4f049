// Every EPS file of the shared corpus (real files from other projects' test suites): probed
// and loaded with and without the PostScript skipped, through the filter chain in this
// process and through the tool. Each ends with a result code, the tool within a generous
// time bound and never by a signal; nothing stays held after any of them. The outcome table
// goes to the test's output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "filters/common/sibling_formats.h"
#include "tests/e2e/dos_eps.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

std::string corpusDirectory() {
    const char* chosen = std::getenv("EPS_CORPUS_DIR");
    if (chosen != nullptr && chosen[0] != 0)
        return chosen;
    return EPS_TEST_CORPUS_DIR;
}

std::vector<std::filesystem::path> corpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(corpusDirectory(), error), end;
         !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (it->is_regular_file() && extension == ".eps")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string formOf(const std::filesystem::path& file) {
    const Bytes head = readFile(file.string());
    if (head.size() >= 4 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 &&
        head[3] == 0xC6)
        return "DOS EPS";
    return "text";
}

std::string outcome(const ChainLoad& load) {
    if (load.probeResult != RC_OK)
        return "refused " + resultText(load.probeResult);
    if (load.loadResult != RC_OK)
        return "load " + resultText(load.loadResult);
    return "loaded";
}

class CorpusTest : public E2eTest {};

TEST_F(CorpusTest, EveryFileEndsWithAResultAndHoldsNothing) {
    const std::vector<std::filesystem::path> files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no EPS files under " << corpusDirectory();
    std::string table = "| file | form | PostScript | filter | format | size | result |\n"
                        "|---|---|---|---|---|---|---|\n";
    for (const std::filesystem::path& file : files) {
        for (const bool skip : {false, true}) {
            const std::string name = file.filename().string();
            SCOPED_TRACE(name + (skip ? " with the PostScript skipped" : ""));
            const ChainLoad load = loadWithChain(file.string(), skip ? LOADOPT_SKIP_POSTSCRIPT : 0);
            EXPECT_TRUE(nothingHeld());
            if (load.loadResult == RC_OK) {
                EXPECT_EQ(load.conversionError, "");
                EXPECT_EQ(load.image.width, load.info.width);
                EXPECT_EQ(load.image.height, load.info.height);
            }
            char size[64] = "";
            if (load.probeResult == RC_OK)
                std::snprintf(size, sizeof size, "%d x %d, %d bpp", load.info.width,
                              load.info.height, load.info.bitsPerPixel);
            table += "| " + name + " | " + formOf(file) + " | " + (skip ? "skipped" : "used") +
                     " | " + (load.filter.empty() ? "-" : load.filter) + " | " +
                     (load.probeResult == RC_OK ? std::to_string(load.info.format) : "-") + " | " +
                     size + " | " + outcome(load) + " |\n";

            std::vector<std::string> flags;
            if (skip)
                flags.push_back("--skip-postscript");
            std::vector<std::string> info{"info", "--json"};
            info.insert(info.end(), flags.begin(), flags.end());
            info.push_back(file.string());
            const ProgramRun probed = epsfilter(info);
            EXPECT_FALSE(probed.timedOut);
            EXPECT_EQ(probed.exitCode, load.probeResult == RC_OK ? 0 : 1) << describe(probed);
            EXPECT_TRUE(nothingHeld());

            std::vector<std::string> loadArguments{"load"};
            loadArguments.insert(loadArguments.end(), flags.begin(), flags.end());
            loadArguments.insert(loadArguments.end(), {file.string(), path("out.png")});
            const ProgramRun loaded = epsfilter(loadArguments);
            EXPECT_FALSE(loaded.timedOut);
            EXPECT_EQ(loaded.exitCode, load.loadResult == RC_OK ? 0 : 1) << describe(loaded);
            EXPECT_TRUE(nothingHeld());
            std::filesystem::remove(path("out.png"));
        }
    }
    std::printf("%s", table.c_str());
}

// A number field of the tool's info --json line; -1 when it is not there.
int64_t jsonNumber(const std::string& line, const std::string& key) {
    const std::string field = "\"" + key + "\": ";
    const size_t at = line.find(field);
    return at == std::string::npos ? -1
                                   : std::strtoll(line.c_str() + at + field.size(), nullptr, 10);
}

// Width, height and colour type from a PNG file's header chunk; zeros when it is not a PNG.
struct PngHeader {
    int64_t width = 0;
    int64_t height = 0;
    int colorType = -1;
};
PngHeader pngHeader(const Bytes& png) {
    PngHeader header;
    if (png.size() < 26 || png[1] != 'P' || png[12] != 'I' || png[15] != 'R')
        return header;
    const auto number = [&](size_t at) {
        return int64_t{png[at]} << 24 | int64_t{png[at + 1]} << 16 | int64_t{png[at + 2]} << 8 |
               png[at + 3];
    };
    header.width = number(16);
    header.height = number(20);
    header.colorType = png[25];
    return header;
}

// info never accepts a file that load refuses, nor announces another size or depth, whatever
// the rendering options: for every corpus file and for the two kinds of file where they once
// disagreed (a %%BoundingBox of names; plain PostScript that sets its own page size).
TEST_F(CorpusTest, InfoAndLoadAgreeOnResultAndSize) {
    std::vector<std::filesystem::path> files = corpusFiles();
    for (const char* fixture : {"non_numeric_bbox.eps", "setpagedevice_letter.ps"})
        files.push_back(std::filesystem::path(EPS_SOURCE_DIR) / "tests/fixtures/render" / fixture);
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"-r", "150", "--transparent"}, {"--width", "300", "--no-antialias"}};
    for (const std::filesystem::path& file : files) {
        for (const std::vector<std::string>& options : optionSets) {
            SCOPED_TRACE(file.filename().string() + (options.empty() ? "" : " " + options[0]));
            std::vector<std::string> info{"info", "--json"};
            info.insert(info.end(), options.begin(), options.end());
            info.push_back(file.string());
            const ProgramRun probed = epsfilter(info);
            ASSERT_FALSE(probed.timedOut);

            std::vector<std::string> load{"load"};
            load.insert(load.end(), options.begin(), options.end());
            load.insert(load.end(), {file.string(), path("out.png")});
            const ProgramRun loaded = epsfilter(load);
            ASSERT_FALSE(loaded.timedOut);
            EXPECT_EQ(probed.exitCode, loaded.exitCode) << describe(probed) << describe(loaded);
            const std::string line(probed.out.begin(), probed.out.end());
            if (probed.exitCode == 0 && loaded.exitCode == 0) {
                const PngHeader written = pngHeader(readFile(path("out.png")));
                EXPECT_EQ(written.width, jsonNumber(line, "width")) << line;
                EXPECT_EQ(written.height, jsonNumber(line, "height")) << line;
                // A 32-bit record is RGBA only when rendered transparent (else CMYK, as RGB).
                if (jsonNumber(line, "format") == FMT_POSTSCRIPT) {
                    EXPECT_EQ(written.colorType == 6, jsonNumber(line, "bitsPerPixel") == 32);
                }
            }
            std::filesystem::remove(path("out.png"));
        }
    }
}

// Every page that the chain rasterises from the corpus, a DOS EPS file's PostScript section or
// a whole PostScript file, equals what the gs command renders from the same text. A program
// without showpage is shown as it stands by the filter; gs is given the missing showpage.
TEST_F(CorpusTest, PagesEqualTheGsCommand) {
    const std::vector<std::filesystem::path> files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no EPS files under " << corpusDirectory();
    if (!onPath("gs"))
        GTEST_SKIP() << "gs is not installed (scripts/setup.sh installs it)";
    int compared = 0;
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const ChainLoad load = loadWithChain(file.string(), 0);
        EXPECT_TRUE(nothingHeld());
        if (load.loadResult != RC_OK ||
            (load.info.format != FMT_EPS_POSTSCRIPT && load.info.format != FMT_POSTSCRIPT))
            continue;
        Bytes program = readFile(file.string());
        DosEps parts;
        if (splitDosEps(program, &parts))
            program = parts.postScript;
        const std::string text = path("page.eps");
        const std::string rendered = path("gs.ppm");
        writeFile(text, program);
        ProgramRun gs = tool(gsCommand(text, rendered));
        ASSERT_EQ(gs.exitCode, 0) << describe(gs);
        if (!std::filesystem::exists(rendered)) {
            const char showpage[] = "\nshowpage\n";
            program.insert(program.end(), showpage, showpage + sizeof showpage - 1);
            writeFile(text, program);
            gs = tool(gsCommand(text, rendered));
            ASSERT_EQ(gs.exitCode, 0) << describe(gs);
        }
        EXPECT_EQ(firstDifference(load.image, decodePnm(readFile(rendered))), "");
        std::filesystem::remove(rendered);
        ++compared;
    }
    std::printf("%d pages compared\n", compared);
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace e2e
