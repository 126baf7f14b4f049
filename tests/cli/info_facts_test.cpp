// info's facts of a file's comments and container against epstool's dump of the same file, for
// the corpus and for files made now by Ghostscript's eps2write, ps2epsi, epstool's TIFF and WMF
// previews and gnuplot; preview sizes against the previews themselves; and the comment reader's
// edge cases on small texts.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/dsc_facts.h"
#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output, and false when it failed.
bool shell(const std::string& command, std::string* out = nullptr) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (pipe == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        text.append(buffer, got);
    if (out != nullptr)
        *out = text;
    return pclose(pipe.release()) == 0;
}

// epstool's dump: each line's first word (or "language level", "preview type", "doseps:") and
// the rest of the line.
std::map<std::string, std::string> epstoolDump(const std::string& path) {
    std::string text;
    (void)shell("timeout 60 epstool --dump " + quoted(path) + " 2>/dev/null", &text);
    std::map<std::string, std::string> dump;
    std::istringstream lines(text);
    std::string line;
    bool inDump = false;
    while (std::getline(lines, line)) {
        if (line == "== DSC dump ==")
            inDump = true;
        else if (line == "== END DSC dump ==")
            break;
        else if (inDump) {
            for (const char* key :
                 {"language level ", "preview type ", "doseps: ", "version ", "title ", "creator ",
                  "date ", "boundingbox ", "hiresboundingbox "}) {
                if (line.rfind(key, 0) == 0 && dump.count(key) == 0)
                    dump[key] = line.substr(std::string(key).size());
            }
        }
    }
    return dump;
}

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    double value = 0;
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

nlohmann::json infoJson(const std::string& path) {
    const ToolRun run = runTool({"info", "--json", path});
    return nlohmann::json::parse(run.out);
}

// tolerance: relative to the value, or absolute below 1.
void expectSameBox(const nlohmann::json& ours, const std::string& theirs, double tolerance) {
    if (theirs.empty()) {
        EXPECT_TRUE(ours.is_null()) << ours;
        return;
    }
    const std::vector<double> numbers = numbersOf(theirs);
    ASSERT_TRUE(ours.is_array()) << ours << " against " << theirs;
    ASSERT_EQ(ours.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_NEAR(ours[i].get<double>(), numbers[i],
                    tolerance * std::max(1.0, std::fabs(numbers[i])))
            << theirs;
}

void expectSameSection(const nlohmann::json& ours, const std::string& theirs) {
    const std::vector<double> numbers = numbersOf(theirs);
    ASSERT_EQ(numbers.size(), 2u) << theirs;
    if (numbers[0] == 0 && numbers[1] == 0) {
        EXPECT_TRUE(ours.is_null()) << ours;
        return;
    }
    ASSERT_TRUE(ours.is_object()) << ours;
    EXPECT_EQ(ours["offset"].get<double>(), numbers[0]);
    EXPECT_EQ(ours["length"].get<double>(), numbers[1]);
}

// "ps=30 166213  wmf=0 0  tiff=166243 5069" as the three sections' numbers.
void expectSameSections(const nlohmann::json& ours, const std::string& theirs) {
    if (theirs.empty()) {
        EXPECT_TRUE(ours.is_null()) << ours;
        return;
    }
    ASSERT_TRUE(ours.is_object()) << ours;
    std::string text = theirs;
    for (const char* key : {"ps=", "wmf=", "tiff="})
        text.replace(text.find(key), std::string(key).size(), " | ");
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '|'))
        parts.push_back(part);
    ASSERT_EQ(parts.size(), 4u) << theirs;
    expectSameSection(ours["postScript"], parts[1]);
    expectSameSection(ours["wmf"], parts[2]);
    expectSameSection(ours["tiff"], parts[3]);
}

void expectSameFacts(const std::string& path) {
    SCOPED_TRACE(path);
    const nlohmann::json ours = infoJson(path);
    std::map<std::string, std::string> theirs = epstoolDump(path);
    if (theirs.empty()) {
        // epstool finds no comments it can read (its lines are at most 255 characters).
        EXPECT_TRUE(ours["header"].is_null()) << ours["header"];
        return;
    }
    EXPECT_EQ(ours["header"], theirs["version "]);
    for (const auto& [key, field] : std::map<std::string, const char*>{
             {"title ", "title"}, {"creator ", "creator"}, {"date ", "creationDate"}}) {
        if (theirs.count(key) != 0) {
            EXPECT_EQ(ours[field], theirs[key]) << field;
        } else {
            EXPECT_TRUE(ours[field].is_null()) << field << ": " << ours[field];
        }
    }
    expectSameBox(ours["boundingBox"], theirs["boundingbox "], 0);
    // epstool keeps the high-resolution box in single precision.
    expectSameBox(ours["hiResBoundingBox"], theirs["hiresboundingbox "], 1e-6);
    if (theirs.count("language level ") != 0) {
        EXPECT_EQ(ours["languageLevel"], std::stoi(theirs["language level "]));
    }
    expectSameSections(ours["sections"], theirs["doseps: "]);
    const std::map<std::string, std::string> kinds = {
        {"TIFF", "tiff"}, {"Windows MetaFile", "wmf"}, {"Interchange", "epsi"}};
    const std::string kind = theirs["preview type "];
    if (kinds.count(kind) != 0) {
        EXPECT_EQ(ours["preview"]["kind"], kinds.at(kind)) << ours["preview"];
    } else {
        EXPECT_TRUE(ours["preview"].is_null()) << kind << ": " << ours["preview"];
    }
}

class InfoFacts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = new ScratchDir;
        const std::string ps = made_->path("page.ps");
        writeBytes(ps, "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                       "newpath 100 100 50 0 360 arc 0.5 setgray fill showpage\n%%EOF\n");
        const std::string gs = made_->path("gs.eps");
        ASSERT_TRUE(shell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=eps2write -sOutputFile=" +
                          quoted(gs) + " " + quoted(ps)));
        ASSERT_TRUE(shell("ps2epsi " + quoted(gs) + " " + quoted(made_->path("gs.epsi"))));
        ASSERT_TRUE(shell("epstool --quiet --add-tiff-preview --device tiffg3 " + quoted(gs) + " " +
                          quoted(made_->path("tiff-preview.eps")) + " >/dev/null 2>&1"));
        ASSERT_TRUE(shell("epstool --quiet --add-metafile-preview " + quoted(gs) + " " +
                          quoted(made_->path("wmf-preview.eps")) + " >/dev/null 2>&1"));
        ASSERT_TRUE(shell("gnuplot -e \"set terminal postscript eps; set output '" +
                          made_->path("plot.eps") + "'; plot sin(x)\""));
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    static std::string made(const char* name) { return made_->path(name); }

    static ScratchDir* made_;
};

ScratchDir* InfoFacts::made_ = nullptr;

TEST_F(InfoFacts, AgreeWithEpstoolOnTheCorpusAndOnProducersFiles) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(EPS_TEST_CORPUS_DIR)) {
        if (entry.path().extension() == ".eps")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const char* name :
         {"gs.eps", "gs.epsi", "tiff-preview.eps", "wmf-preview.eps", "plot.eps"})
        files.push_back(made(name));
    for (const std::string& file : files)
        expectSameFacts(file);
}

TEST_F(InfoFacts, PreviewSizesAreThoseOfThePreviews) {
    // The TIFF preview as epstool extracts it, read by libtiff.
    const std::string extracted = made("extracted.tif");
    ASSERT_TRUE(shell("epstool --quiet --extract-preview " + quoted(made("tiff-preview.eps")) +
                      " " + quoted(extracted) + " >/dev/null 2>&1"));
    TIFF* tiff = TIFFOpen(extracted.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFClose(tiff);
    const nlohmann::json tiffPreview = infoJson(made("tiff-preview.eps"))["preview"];
    EXPECT_EQ(tiffPreview, nlohmann::json({{"kind", "tiff"},
                                           {"width", width},
                                           {"height", height},
                                           {"bitsPerPixel", bits * samples}}));
    // ps2epsi draws its preview at 72 dots per inch: one pixel a point of the 100-point box.
    const nlohmann::json epsi = infoJson(made("gs.epsi"));
    EXPECT_EQ(epsi["boundingBox"], nlohmann::json({50, 50, 150, 150}));
    EXPECT_EQ(epsi["preview"]["kind"], "epsi");
    EXPECT_EQ(epsi["preview"]["width"], 100);
    EXPECT_EQ(epsi["preview"]["height"], 100);
    // The WMF preview's size is what the WMF filter finds in it.
    const nlohmann::json wmf = infoJson(made("wmf-preview.eps"));
    const ToolRun throughPreview =
        runTool({"info", "--json", "--skip-postscript", made("wmf-preview.eps")});
    const nlohmann::json previewProbe = nlohmann::json::parse(throughPreview.out);
    EXPECT_EQ(previewProbe["format"], FMT_EPS_WMF_PREVIEW);
    EXPECT_EQ(wmf["preview"]["width"], previewProbe["width"]);
    EXPECT_EQ(wmf["preview"]["height"], previewProbe["height"]);
}

TEST(DscFacts, CommentsAsTheConventionsSay) {
    ScratchDir dir;
    const std::string file = dir.path("f");
    const std::string longLine = "%%Copyright: " + std::string(5000, 'x');
    struct {
        std::string text;
        std::string title;       // "-" for absent
        std::string creator;     // "-" for absent
        std::string boundingBox; // "-" for absent
        bool epsi;
    } cases[] = {
        // CR alone ends lines; %%+ continues the comment before it.
        {"%!PS-Adobe-3.0 EPSF-3.0\r%%Title: a\r%%+ b\r%%BoundingBox: 1 2 3 4\r%%EndComments\r",
         "a b", "-", "1 2 3 4", false},
        // The first of a repeated header comment counts.
        {"%!PS\n%%Creator: first\n%%Creator: second\n", "-", "first", "-", false},
        // A line that is no comment ends the header.
        {"%!PS\n%%Title: x\nnewpath\n%%Creator: late\n", "x", "-", "-", false},
        // (atend) is the trailer's value, the last one there; without a trailer it stays.
        {"%!PS\n%%BoundingBox: (atend)\n%%EndComments\n%%Trailer\n%%BoundingBox: 0 0 5 6\n"
         "%%BoundingBox: 0 0 7 8\n",
         "-", "-", "0 0 7 8", false},
        {"%!PS\n%%BoundingBox: (atend)\n%%EndComments\nshowpage\n", "-", "-", "(atend)", false},
        // A line too long to be a comment is cut, and the ones after it are still read.
        {"%!PS\n" + longLine + "\n%%Title: after\n", "after", "-", "-", false},
        // An EPSI preview right after the header, blank lines between.
        {"%!PS-Adobe-3.0 EPSI-3.0\n%%BoundingBox: 0 0 8 2\n%%EndComments\n\n"
         "%%BeginPreview: 8 2 1 2\n%FF\n%00\n%%EndPreview\n",
         "-", "-", "0 0 8 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        writeBytes(file, c.text);
        DscFacts facts;
        std::string error;
        ASSERT_TRUE(readDscFacts(file, &facts, &error)) << error;
        EXPECT_TRUE(facts.postScript);
        EXPECT_EQ(facts.title.present ? facts.title.text : "-", c.title);
        EXPECT_EQ(facts.creator.present ? facts.creator.text : "-", c.creator);
        EXPECT_EQ(facts.boundingBox.present ? facts.boundingBox.text : "-", c.boundingBox);
        EXPECT_EQ(facts.epsiPreview, c.epsi);
    }
}

TEST(DscFacts, DamagedContainersGiveWhatTheyHold) {
    ScratchDir dir;
    const std::string file = dir.path("f");
    std::string header = "\xC5\xD0\xD3\xC6";
    const auto word = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The PostScript section claims a million bytes past the end of a 40-byte file.
    header += word(30) + word(1000000) + word(0) + word(0) + word(0) + word(0) + "\xFF\xFF";
    writeBytes(file, header + "%!PS\n%%Title: t\n");
    DscFacts facts;
    std::string error;
    ASSERT_TRUE(readDscFacts(file, &facts, &error)) << error;
    EXPECT_TRUE(facts.dosEps);
    EXPECT_EQ(facts.sections.postScriptLength, 1000000u);
    EXPECT_EQ(facts.title.text, "t");
    // A header cut short is no DOS EPS header; neither PostScript.
    writeBytes(file, header.substr(0, 20));
    ASSERT_TRUE(readDscFacts(file, &facts, &error));
    EXPECT_FALSE(facts.dosEps);
    EXPECT_FALSE(facts.postScript);
    EXPECT_FALSE(readDscFacts(dir.path("missing"), &facts, &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(DscFacts, BoxesAndCountsAsJsonNumbers) {
    std::string numbers[4];
    ASSERT_TRUE(boxNumbers("0 -0 72.000000 48.240002", numbers));
    EXPECT_EQ(numbers[0] + " " + numbers[1] + " " + numbers[2] + " " + numbers[3],
              "0 -0 72 48.240002");
    for (const char* bad : {"(atend)", "1 2 3", "1 2 3 x", "1 2 3 4e999", "1 2 3 nan"})
        EXPECT_FALSE(boxNumbers(bad, numbers)) << bad;
    int64_t count = 0;
    EXPECT_TRUE(wholeNumber("12", &count));
    EXPECT_EQ(count, 12);
    for (const char* bad : {"", "(atend)", "1.5", "12 "})
        EXPECT_FALSE(wholeNumber(bad, &count)) << bad;
}

} // namespace
} // namespace clitest
