// Damaged sections inside DOS EPS files that epstool made: a cut or lying TIFF, a cut or
// garbled metafile, PostScript with errors and PostScript that never ends. Each load ends with
// a result code (a time-out for the endless programs, under a small bound given through the
// load options), and nothing stays held: no kernel allocation or handle, no temporary file,
// no child process. The tool reports each with an error line and a failing exit status.
#include <ostream>

#include "filters/common/sibling_results.h"
#include "tests/e2e/dos_eps.h"
#include "tests/e2e/makers.h"

namespace e2e {
namespace {

constexpr int32_t kAnyFailure = 1000; // any result but RC_OK
constexpr int32_t kAnyResult = 1001;  // garbage that may still draw something
constexpr int32_t kSmallBound = 2;    // seconds for one rasterisation

enum class Damage {
    CutTiffSection,   // the TIFF section ends after a third of its TIFF
    CutFileInTiff,    // the file ends inside the TIFF section that its header announces
    TiffHugeSize,     // the TIFF's width and length tags claim a million pixels each
    CutMetafile,      // the metafile section ends in the middle of its bitmap record
    BitmapHugeSize,   // the metafile's bitmap claims 30000 x 30000 pixels
    RecordHugeSize,   // the metafile's first record claims 4 GB
    MetafileNoise,    // every record byte replaced by pseudo-random bytes
    PostScriptSyntax, // an unmatched brace
    PostScriptUndefined,
    PostScriptEndlessLoop,
    PostScriptEndlessOutput, // prints for ever
};

struct BadCase {
    const char* name;
    const char* epstoolCommand;
    Damage damage;
    bool skipPostScript;
    int32_t expected; // a result code, kAnyFailure or kAnyResult
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr BadCase kEndlessLoop{"PostScriptEndlessLoop", "--add-tiff4-preview",
                               Damage::PostScriptEndlessLoop, false, RC_TIMED_OUT};

const BadCase kBadCases[] = {
    {"CutTiffSection", "--add-tiff6u-preview", Damage::CutTiffSection, true, kAnyFailure},
    {"CutFileInTiff", "--add-tiff6u-preview", Damage::CutFileInTiff, true, kAnyFailure},
    {"TiffHugeSize", "--add-tiff6p-preview", Damage::TiffHugeSize, true, kAnyFailure},
    {"CutMetafile", "--add-metafile-preview", Damage::CutMetafile, true, kAnyFailure},
    {"BitmapHugeSize", "--add-metafile-preview", Damage::BitmapHugeSize, true, kAnyFailure},
    {"RecordHugeSize", "--add-metafile-preview", Damage::RecordHugeSize, true, kAnyFailure},
    {"MetafileNoise", "--add-metafile-preview", Damage::MetafileNoise, true, kAnyResult},
    {"PostScriptSyntax", "--add-tiff4-preview", Damage::PostScriptSyntax, false, kAnyFailure},
    {"PostScriptUndefined", "--add-tiff4-preview", Damage::PostScriptUndefined, false, kAnyFailure},
    kEndlessLoop,
    {"PostScriptEndlessOutput", "--add-tiff4-preview", Damage::PostScriptEndlessOutput, false,
     RC_TIMED_OUT},
};

uint32_t get16(const Bytes& in, size_t at) {
    return uint32_t{in[at]} | (uint32_t{in[at + 1]} << 8);
}

uint32_t get32(const Bytes& in, size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

void put32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where the records start: after the placeable header, if there is one, and the standard
// header, whose size in words is its second field.
size_t firstRecord(const Bytes& metafile) {
    const size_t header = get32(metafile, 0) == 0x9AC6CDD7 ? 22 : 0;
    return header + size_t{get16(metafile, header + 2)} * 2;
}

// The first record of the metafile with the given function; 0 when there is none.
size_t recordOf(const Bytes& metafile, uint32_t function) {
    for (size_t at = firstRecord(metafile); at + 6 <= metafile.size();) {
        const size_t bytes = size_t{get32(metafile, at)} * 2;
        if (get16(metafile, at + 4) == function)
            return at;
        if (bytes < 6)
            break;
        at += bytes;
    }
    return 0;
}

// Sets the value of a one-value SHORT or LONG tag in the first directory of a little-endian
// TIFF.
void setTiffTag(Bytes& tiff, uint32_t tag, uint32_t value) {
    ASSERT_EQ(tiff[0], 'I') << "epstool writes little-endian TIFF";
    const size_t directory = get32(tiff, 4);
    const uint32_t entries = get16(tiff, directory);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * 12;
        if (get16(tiff, entry) != tag)
            continue;
        tiff[entry + 2] = 4; // LONG
        tiff[entry + 3] = 0;
        put32(tiff, entry + 4, 1);
        put32(tiff, entry + 8, value);
        return;
    }
    FAIL() << "no tag " << tag;
}

Bytes text(const char* program) {
    return Bytes(program, program + std::char_traits<char>::length(program));
}

constexpr char kHead[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 61 43\n%%EndComments\n";

void damage(Damage kind, Bytes* file) {
    DosEps parts;
    ASSERT_TRUE(splitDosEps(*file, &parts));
    switch (kind) {
    case Damage::CutTiffSection:
        parts.tiff.resize(parts.tiff.size() / 3);
        break;
    case Damage::CutFileInTiff:
        file->resize(file->size() - parts.tiff.size() / 2);
        return;
    case Damage::TiffHugeSize:
        setTiffTag(parts.tiff, 256, 1000000);
        setTiffTag(parts.tiff, 257, 1000000);
        break;
    case Damage::CutMetafile:
        parts.metafile.resize(parts.metafile.size() / 2);
        break;
    case Damage::BitmapHugeSize: {
        const size_t record = recordOf(parts.metafile, 0x0F43);
        ASSERT_NE(record, 0u) << "no StretchDIB record";
        const size_t header = record + 6 + 22;
        put32(parts.metafile, header + 4, 30000);
        put32(parts.metafile, header + 8, 30000);
        break;
    }
    case Damage::RecordHugeSize:
        put32(parts.metafile, firstRecord(parts.metafile), 0x7FFFFFFF);
        break;
    case Damage::MetafileNoise: {
        uint32_t state = 12345;
        for (size_t i = firstRecord(parts.metafile); i < parts.metafile.size(); ++i) {
            state = state * 1103515245 + 12345;
            parts.metafile[i] = static_cast<uint8_t>(state >> 16);
        }
        break;
    }
    case Damage::PostScriptSyntax:
        parts.postScript = text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 61 43\n"
                                "%%EndComments\n0 0 moveto 61 43 lineto stroke } showpage\n");
        break;
    case Damage::PostScriptUndefined:
        parts.postScript = text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 61 43\n"
                                "%%EndComments\n0 0 moveto nosuchoperator showpage\n");
        break;
    case Damage::PostScriptEndlessLoop:
        parts.postScript = text(kHead);
        parts.postScript.insert(parts.postScript.end(), {'{', '}', ' ', 'l', 'o', 'o', 'p', '\n'});
        break;
    case Damage::PostScriptEndlessOutput: {
        const Bytes loop = text("{ (a line of output that nobody reads\\n) print flush } loop\n");
        parts.postScript = text(kHead);
        parts.postScript.insert(parts.postScript.end(), loop.begin(), loop.end());
        break;
    }
    }
    *file = joinDosEps(parts);
}

class BadInputTest : public E2eTest, public testing::WithParamInterface<BadCase> {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (!onPath("epstool") || !onPath("gs"))
            GTEST_SKIP() << "epstool and gs make the test's files; not installed here "
                         << "(scripts/setup.sh installs them)";
        const std::string picture = path("picture.eps");
        writeFile(picture, pictureText(Picture::Plot));
        const std::string made = path("made.eps");
        const ProgramRun run =
            tool({"epstool", "--quiet", GetParam().epstoolCommand, picture, made});
        ASSERT_EQ(run.exitCode, 0) << describe(run);
        Bytes file = readFile(made);
        ASSERT_NO_FATAL_FAILURE(damage(GetParam().damage, &file));
        damaged_ = path("damaged.eps");
        writeFile(damaged_, file);
    }

    std::string damaged_;
};

TEST_P(BadInputTest, EndsWithAResultAndHoldsNothing) {
    const BadCase& c = GetParam();
    const uint32_t flags = c.skipPostScript ? LOADOPT_SKIP_POSTSCRIPT : 0;
    DirectoryWatch watch(moduleTmp());
    const ChainLoad load = loadWithChain(damaged_, flags, kSmallBound);
    int created = 0;
    int deleted = 0;
    ASSERT_TRUE(watch.poll(&created, &deleted));
    // A PostScript section goes through a temporary file, a preview never does.
    EXPECT_EQ(created, c.skipPostScript ? 0 : 1);
    EXPECT_EQ(deleted, created);
    // A refusal by every filter is an answer too; a load is what the case is about.
    const int32_t result = load.probeResult != RC_OK ? load.probeResult : load.loadResult;
    std::printf("%s: probe %s, load %s\n", c.name, resultText(load.probeResult).c_str(),
                load.probeResult == RC_OK ? resultText(load.loadResult).c_str() : "-");
    if (c.expected == kAnyFailure) {
        EXPECT_NE(result, RC_OK);
    } else if (c.expected != kAnyResult) {
        EXPECT_EQ(result, c.expected) << resultText(result);
    }
    if (result == RC_OK) {
        EXPECT_EQ(load.conversionError, "");
    }
    EXPECT_TRUE(nothingHeld());

    if (c.expected == RC_TIMED_OUT)
        return; // the tool has no option for the bound; its default is tried below
    std::vector<std::string> arguments{"load"};
    if (c.skipPostScript)
        arguments.push_back("--skip-postscript");
    arguments.insert(arguments.end(), {damaged_, path("out.png")});
    const ProgramRun tool = epsfilter(arguments);
    EXPECT_EQ(tool.exitCode, result == RC_OK ? 0 : 1) << describe(tool);
    if (result != RC_OK) {
        EXPECT_EQ(tool.err.rfind("epsfilter: " + damaged_ + ": ", 0), 0u) << tool.err;
    }
    EXPECT_TRUE(nothingHeld());
}

INSTANTIATE_TEST_SUITE_P(DamagedSections, BadInputTest, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

// The tool's loads use the default bound: an endless program is stopped after it, and the
// tool reports the failure instead of hanging. 120 s leaves room for a slow machine.
class EndlessProgramTest : public BadInputTest {};

TEST_P(EndlessProgramTest, TheToolStopsItAtTheDefaultBound) {
    const ProgramRun tool = epsfilter({"load", damaged_, path("out.png")}, 120);
    EXPECT_FALSE(tool.timedOut) << "still running after 120 s";
    EXPECT_EQ(tool.exitCode, 1) << describe(tool);
    EXPECT_EQ(tool.err.rfind("epsfilter: " + damaged_ + ": ", 0), 0u) << tool.err;
    EXPECT_NE(tool.err.find("RC_TIMED_OUT (-30)"), std::string::npos) << tool.err;
    EXPECT_TRUE(nothingHeld());
}

INSTANTIATE_TEST_SUITE_P(DamagedSections, EndlessProgramTest, testing::Values(kEndlessLoop),
                         [](const testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
