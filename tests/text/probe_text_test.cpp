// fltInfo on plain-text EPS files: the record it fills, its result, and the file position it
// leaves for the samples.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "tests/text/text_support.h"

namespace {

using text_test::TextTest;
using TextProbeFile = text_test::TextTest;

// The cases give their text and position without this line; the test adds it to both.
const std::string kHeader = "%!PS-Adobe-3.0 EPSF-3.0\r\n";

// One text and the record the probe must leave. The fields are filled in the order width, height,
// depth, and a failure keeps those already found: "5 6 0 image" fails on its depth and still
// leaves 5 and 6. The image size stays 0 in each failing case.
struct ProbeCase {
    const char* name;
    std::string text; // after the header line
    int32_t result;
    int32_t width, height, bitsPerPixel; // the record afterwards
    // Rows are padded to 4 bytes: 77 pixels of 1 bit need 10 bytes and take 12, so 10 rows make
    // 120.
    uint32_t imageSize;
    int32_t position; // after the header line; -1: not checked
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

// The pointers are read only during the call, so a case may pass c_str() of a temporary built in
// its argument list.
std::string lines(std::initializer_list<const char*> texts) {
    std::string text;
    for (const char* line : texts)
        text += std::string(line) + "\r\n";
    return text;
}

int32_t lengthOf(const std::string& text) {
    return static_cast<int32_t>(text.size());
}

// The strings and the case table are initialised in the order they stand, and the table is built
// from them, so they have to stay above it.
const std::string kOneLine =
    "100 50 8 [100 0 0 -50 0 50] {currentfile picstr readhexstring pop} image\r\n";
const std::string kColour = "gsave 100 50 8 [100 0 0 -50 0 50] {currentfile picstr "
                            "readhexstring pop} false 3 colorimage\r\n";
// At 4 bits a sample the three components do not count: 100 pixels take 50 bytes, padded to 52,
// and 50 rows make 2600.
const std::string kColour4 = "gsave 100 50 4 [100 0 0 -50 0 50] {currentfile picstr "
                             "readhexstring pop} false 3 colorimage\r\n";
const std::string kLongName(120, 'n');
const std::string kLongAlias = "bindanddefineit"; // longer than 11 characters

// Fills the definition table with names no statement uses. After 499 of them one more definition
// still fits; after 500 the next is dropped, and the image statement that relies on it fails.
std::string fillerDefinitions(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "/d" + std::to_string(i) + " 1 def\r\n";
    return text;
}

// A width of 0 is taken again from the fourth word and a height of 0 from the ninth, the ends of
// the matrix: "0 0 8 [100 0 0 -50 0 50]" gives 100 and 50. That is why "0 10 8 0" and a matrix
// ending in "0]" fail. In the indented case, counted as pickWord counts, the two leading spaces
// are words 1 and 2, the fourth word is 7 and there is no ninth. Names defined as each other must
// end in a failure, not in an endless search.
const std::vector<ProbeCase> kProbeCases = {
    {"operands on one line", kOneLine, RC_OK, 100, 50, 8, 5000, lengthOf(kOneLine)},
    {"colorimage of three components", kColour, RC_OK, 100, 50, 24, 15000, lengthOf(kColour)},
    {"colorimage of 4 bits per sample", kColour4, RC_OK, 100, 50, 4, 2600, -1},
    {"width and height from the matrix", "0 0 8 [100 0 0 -50 0 50] {} image\r\n", RC_OK, 100, 50, 8,
     5000, -1},
    {"operands through definitions", lines({"/w 77 def", "w 10 1 [] {} image"}), RC_OK, 77, 10, 1,
     120, -1},
    {"bits per sample through a chain of names", lines({"/b c def", "/c 8 def", "5 5 b image"}),
     RC_OK, 5, 5, 8, 40, -1},
    {"abbreviation of bind def",
     lines({"/bd {bind def} bind def", "/x {1 2 add} bd", "/w 77 def", "w 10 1 [] {} image"}),
     RC_OK, 77, 10, 1, 120, -1},
    {"abbreviation longer than eleven characters",
     lines({("/" + kLongAlias + " {bind def} bind def").c_str(),
            ("/x {1 2 add} " + kLongAlias).c_str(), "/w 77 def", "w 10 1 [] {} image"}),
     RC_OK, 77, 10, 1, 120, -1},
    {"name longer than a word",
     lines({("/" + kLongName + " 9 def").c_str(), (kLongName + " 3 8 image").c_str()}), RC_OK, 9, 3,
     8, 36, -1},
    {"gsaved counts as gsave", "gsaved 100 50 8 [] {} image\r\n", RC_OK, 100, 50, 8, 5000, -1},
    {"comment that ends in image is skipped", lines({"% image", "5 5 8 image"}), RC_OK, 5, 5, 8, 40,
     -1},
    {"indented statement is searched", "  7 7 8 image\r\n", RC_FAILURE, 7, 0, 0, 0, -1},
    {"last of 500 definitions is used", fillerDefinitions(499) + lines({"/w 9 def", "w 5 8 image"}),
     RC_OK, 9, 5, 8, 60, -1},
    {"501st definition is ignored", fillerDefinitions(500) + lines({"/w 9 def", "w 5 8 image"}),
     RC_FAILURE, 0, 0, 0, 0, -1},
    {"open slash joins everything to the end",
     lines({"/F /Helvetica def", "/w 77 def", "w 10 1 [] {} image"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"second definition on a line is not recorded",
     lines({"/x 5 def /w 77 def", "w 10 1 [] {} image"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"operator alone through a definition",
     lines({"/I {currentfile image} def", "100 50 8 [] {} I"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"no operator before the end of file", lines({"%%EOF"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"numbers and then the end of file", lines({"100 100 moveto"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"nothing after the header line", "", RC_FAILURE, 0, 0, 0, 0, -1},
    {"lone carriage returns", "100 50 8 [] {} image\r100\r", RC_FAILURE, 0, 0, 0, 0, -1},
    {"colorimage shorter than twelve characters", lines({"/c {colorimage} def", "10 10 8 c"}),
     RC_FAILURE, 0, 0, 0, 0, -1},
    {"names defined as each other in the operator search",
     lines({"/a b def", "/b a def", "1 1 8 a"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"names defined as each other in an operand",
     lines({"/w v def", "/v w def", "w 10 8 [] {} image"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"name defined as nothing", lines({"/w def", "w 10 8 image"}), RC_FAILURE, 0, 0, 0, 0, -1},
    {"width zero without a second position", "0 10 image\r\n", RC_FAILURE, 0, 0, 0, 0, -1},
    {"width zero at both positions", "0 10 8 0 image\r\n", RC_FAILURE, 0, 0, 0, 0, -1},
    {"height zero at both positions", "10 0 8 [1 2 3 4 5 0] image\r\n", RC_FAILURE, 10, 0, 0, 0,
     -1},
    {"width that wraps negative", "2147483648 10 8 image\r\n", RC_FAILURE, 0, 0, 0, 0, -1},
    {"samples on the operator's line",
     "2 1 8 [] {currentfile picstr readhexstring pop} image 00FF\r\n", RC_FAILURE, 0, 0, 0, 0, -1},
    {"statement that goes on after the operator",
     "2 1 8 [] {currentfile picstr readhexstring pop} image showpage\r\n", RC_FAILURE, 0, 0, 0, 0,
     -1},
    {"filtered samples joined to the statement",
     lines({"16 4 8", "[ 16 0 0 -4 0 4 ]", "{ currentfile /ASCIIHexDecode filter image } exec",
            "00102030405060708090a0b0c0d0e0f005152535def065758595a5b5c5d5e5f50a1a2a3a4a5a6a7a"}),
     RC_FAILURE, 0, 0, 0, 0, -1},
    {"words dropped from a definition's text",
     lines({"/show {3 2 8 [] {} image grestore} def", "show"}), RC_OK, 3, 2, 8, 8, -1},
    {"bits per sample zero", "5 6 0 image\r\n", RC_FAILURE, 5, 6, 0, 0, -1},
    {"bits per sample not a number", "5 6 x image\r\n", RC_FAILURE, 5, 6, 0, 0, -1},
};

class TextProbe : public TextTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(TextProbe, FillsTheRecord) {
    const ProbeCase& c = GetParam();
    const text_test::InfoOutcome outcome = text_test::probeFile(scratchFile(kHeader + c.text));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.info.width, c.width);
    EXPECT_EQ(outcome.info.height, c.height);
    EXPECT_EQ(outcome.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(outcome.info.imageSize, c.imageSize);
    // Format and compression are set only on success, so a failed probe leaves them empty even
    // when it already filled in the width.
    EXPECT_EQ(outcome.info.format, c.result == RC_OK ? FMT_EPS_HEXIMAGE : 0);
    EXPECT_EQ(std::u16string(outcome.info.compression), c.result == RC_OK ? u"None" : u"");
    // Checked where the case gives a position: the file must stand right after the statement's
    // line end, where the samples begin.
    if (c.position >= 0) {
        EXPECT_EQ(outcome.position, lengthOf(kHeader) + c.position);
    }
}

INSTANTIATE_TEST_SUITE_P(TextProbeCases, TextProbe, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             std::string name = info.param.name;
                             // gtest refuses test names with spaces or punctuation. Two case names
                             // must still differ after the replacement, since duplicate names are
                             // refused too. The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(TextProbeFile, WritersFileLeavesThePositionAtTheSamples) {
    const text_test::InfoOutcome outcome =
        text_test::probeFile(scratchFile(text_test::kExampleFile));
    EXPECT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.info.format, FMT_EPS_HEXIMAGE);
    EXPECT_EQ(outcome.info.width, 6);
    EXPECT_EQ(outcome.info.height, 3);
    EXPECT_EQ(outcome.info.bitsPerPixel, 8);
    // Six pixels of 8 bits are padded to 8 bytes, times 3 rows.
    EXPECT_EQ(outcome.info.imageSize, 24u);
    EXPECT_EQ(std::u16string(outcome.info.compression), u"None");
    EXPECT_EQ(outcome.position, static_cast<int32_t>(text_test::examplePrologueLength()));
}

TEST_F(TextProbeFile, ProbeTouchesNoOtherField) {
    FileInfoRecord info{};
    // Every byte gets the same pattern, so a field the probe does not write still reads 0x5A5A5A5A
    // afterwards.
    std::memset(&info, 0x5A, sizeof info);
    const std::u16string name = text_test::wide(scratchFile(text_test::kExampleFile));
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FilterInfoParams params{handle, &info, nullptr};
    ASSERT_EQ(fltInfo(&params), RC_OK);
    (void)kernelClose(handle);
    EXPECT_EQ(info.tiffPreviewMark, 0x5A5A5A5A);
    EXPECT_EQ(info.xResolution, 0x5A5A5A5A);
    // "None" fills units 0 to 3 and its terminator unit 4. Unit 5 must keep the pattern, so the
    // rest of the array is not cleared either.
    EXPECT_EQ(info.compression[4], 0);
    EXPECT_EQ(info.compression[5], 0x5A5A);
}

TEST_F(TextProbeFile, ContainerProbeRefusesWhatItCannotRead) {
    FileInfoRecord info{};
    EXPECT_EQ(fltInfo(nullptr), RC_BAD_PARAMETER);
    FilterInfoParams noRecord{0, nullptr, nullptr};
    EXPECT_EQ(fltInfo(&noRecord), RC_BAD_PARAMETER);
    FilterInfoParams noHandle{KERNEL_NO_HANDLE, &info, nullptr};
    EXPECT_EQ(fltInfo(&noHandle), RC_BAD_PARAMETER);
    // The three refusals come before the probe allocates anything.
    EXPECT_EQ(kernelTestAllocationCalls(), 0);

    // 19 bytes: the 30-byte head cannot be read. Exactly 30 bytes of text with no operator.
    // A file that starts neither with the binary magic nor with "%!PS".
    for (const char* text : {"%!PS-Adobe-3.0 EPSF", "%!PS-Adobe-3.0 EPSF-3.0 ......",
                             "%!Ps-Adobe-3.0 EPSF-3.0\r\n100 50 8 [] {} image\r\n",
                             "GIF89a..........................."}) {
        // The third text has a complete image statement and fails only because the signature is
        // compared by case: "%!Ps" is not "%!PS".
        const text_test::InfoOutcome outcome = text_test::probeFile(scratchFile(text));
        EXPECT_EQ(outcome.result, RC_FAILURE) << text;
        EXPECT_EQ(outcome.info.format, 0) << text;
    }
}

TEST_F(TextProbeFile, ProbeStartsFromTheBeginningWhereverTheFileStands) {
    const std::u16string name = text_test::wide(scratchFile(text_test::kExampleFile));
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    (void)kernelSeek(handle, 0, KERNEL_SEEK_END);
    FileInfoRecord info{};
    FilterInfoParams params{handle, &info, nullptr};
    // The first probe finds the file at its end, the second where the first left it, at the
    // samples. Both must go back to the start themselves to succeed.
    EXPECT_EQ(fltInfo(&params), RC_OK);
    EXPECT_EQ(fltInfo(&params), RC_OK);
    // A seek by 0 from the current position moves nothing and returns where the file stands.
    EXPECT_EQ(kernelSeek(handle, 0, KERNEL_SEEK_CUR),
              static_cast<int32_t>(text_test::examplePrologueLength()));
    (void)kernelClose(handle);
}

} // namespace
