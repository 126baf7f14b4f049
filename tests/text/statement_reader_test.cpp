// The statement reader over a table of texts: the statements in order, each call's result,
// and the file position where the hex decoder would start reading.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "eps/kernel/kernel.h"
#include "eps/probe/probe.h"
#include "eps/probe/statement_reader.h"
#include "tests/text/text_support.h"

namespace {

using text_test::TextTest;

// One call of readStatement: 1 means a statement was completed, -1 that none was.
struct Step {
    int32_t result;
    std::string statement; // the buffer's string after the call
    int32_t position;      // -1: not checked
};

// The steps are successive calls on one handle and one buffer, so each starts where the last one
// stopped. alias is a further word that closes definitions as def does, or "" for none. name also
// becomes the test's name, so two names must still differ once their punctuation is replaced by
// '_'.
struct ReaderCase {
    const char* name;
    std::string input;
    const char* alias;
    std::vector<Step> steps;
};

// Must stay above kReaderCases, whose initialiser uses its text and size. The inner braces around
// the currentfile line must not end the definition; only the last def does, so all eight lines
// become one statement with the braces dropped and the line ends turned into blanks.
const std::string kDopicBlock = "/dopic {\r\ngsave\r\nwidth height 8\r\n"
                                "[width 0 0 height neg 0 height]\r\n"
                                "{currentfile picstr readhexstring pop}\r\nimage\r\n"
                                "grestore\r\n} def\r\n";

// Positions count bytes consumed. A line end that completes a statement is included: "/width 100
// def" is 14 bytes and CR LF makes 16. A blank after a closing def is given back, so "/x 5 def /y
// 6 def" stops at 8 and the next statement starts with that blank. A slash before a letter opens a
// definition, and line ends complete nothing until it is closed. In "/F /Helvetica bd" one alias
// closes both names, but "/F /G x bd bd" needs two. A call that returns -1 leaves the text
// gathered so far, or the old buffer if it gathered none.
const std::vector<ReaderCase> kReaderCases = {
    {"line end after def", "/width 100 def\r\nx\r\n", "", {{1, "/width 100 def", 16}}},
    {"multi-line definition",
     kDopicBlock,
     "",
     {{1,
       "/dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr "
       "readhexstring pop image grestore def",
       static_cast<int32_t>(kDopicBlock.size())},
      {-1,
       "/dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr "
       "readhexstring pop image grestore def",
       -1}}},
    {"two definitions on a line",
     "/x 5 def /y 6 def\n",
     "",
     {{1, "/x 5 def", 8}, {1, " /y 6 def", 18}, {-1, " /y 6 def", 18}}},
    {"indented by three blanks", "   gsave\n", "", {{1, "  gsave", 9}}},
    {"indented by one blank", " gsave\n", "", {{1, " gsave", 7}}},
    {"blank runs and tabs", "a  \t b\t\tc \n", "", {{1, "a b c", 11}}},
    {"line without letters joins the next", "100 200\r\nw x\r\n", "", {{1, "100 200w x", 14}}},
    {"blank lines skipped", "\r\n\n\r\nabc\r\n", "", {{1, "abc", 10}}},
    {"comment unchanged",
     "%%BoundingBox: 0 0 10 10\r\n",
     "",
     {{1, "%%BoundingBox: 0 0 10 10", 26}}},
    {"slash in a comment keeps it open",
     "%%Creator: /usr/x\nfoo\n",
     "",
     {{-1, "%%Creator: /usr/x foo", 22}}},
    {"two slashes need two defs",
     "/F /Helvetica def\r\nq def\r\n",
     "",
     {{1, "/F /Helvetica def q def", 26}}},
    {"def ends a name", "/mydef 5 def\n", "", {{1, "/mydef", 6}, {1, " 5 def", 13}}},
    {"def inside the body of a definition",
     "/bd {bind def} bind def\n",
     "",
     {{1, "/bd bind def bind def", 24}}},
    {"nested definition",
     "/a { /b 1 def c def } def\n",
     "",
     {{1, "/a /b 1 def c def", 19}, {1, "  def", 26}}},
    {"double slash", "//name def def x\n", "", {{1, "/name def def", 14}}},
    {"slash before a digit opens nothing", "12/03/2001 date\n", "", {{1, "12/03/2001 date", 16}}},
    {"alias closes a definition", "/x {1 2 add} bd\n", "bd", {{1, "/x 1 2 add bd", 16}}},
    {"alias after two blanks closes all",
     "/F /Helvetica bd\n",
     "bd",
     {{1, "/F /Helvetica bd", 17}}},
    {"alias otherwise closes one", "/F /G x bd bd\n", "bd", {{1, "/F /G x bd bd", 14}}},
    {"alias inside braces does not count", "/x {1 bd} 2 bd\n", "bd", {{1, "/x 1 bd 2 bd", 15}}},
    {"long alias",
     "/x 1 longabbreviation\n",
     "longabbreviation",
     {{1, "/x 1 longabbreviation", 22}}},
    {"tab after def goes on", "/x 5 def\tq\n", "", {{1, "/x 5 def q", 11}}},
    {"lone carriage return", "abc\rdef\n", "", {{-1, "abc", 5}}},
    {"carriage return at the end", "abc\r", "", {{-1, "abc", 4}}},
    {"end of file in a statement", "abc", "", {{-1, "abc", 3}}},
    {"end of file in the look-ahead", "/x 5 def", "", {{-1, "/x 5 def", 8}}},
    {"empty file", "", "", {{-1, "unchanged", 0}}},
    {"statement without a letter never ends", "1 2 3\n4 5\n", "", {{-1, "1 2 34 5", 10}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

class TextStatementReader : public TextTest, public testing::WithParamInterface<ReaderCase> {};

// The handle and the buffer last through all the steps, so a step's expectations also depend on
// the calls before it.
TEST_P(TextStatementReader, YieldsStatementsAndPositions) {
    const ReaderCase& c = GetParam();
    const std::u16string name = text_test::wide(scratchFile(c.input));
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    ASSERT_NE(handle, KERNEL_NO_HANDLE);
    char statement[kStatementCapacity + 1];
    // Marks a buffer that was not written to: the empty file case expects this text to survive the
    // call.
    std::strcpy(statement, "unchanged");
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        EXPECT_EQ(readStatement(handle, statement, c.alias), step.result) << "call " << i;
        EXPECT_EQ(std::string(statement), step.statement) << "call " << i;
        if (step.position >= 0) {
            // Seeking by 0 from the current position returns the position without moving it, so
            // the next step is not disturbed.
            EXPECT_EQ(kernelSeek(handle, 0, KERNEL_SEEK_CUR), step.position) << "call " << i;
        }
    }
    (void)kernelClose(handle);
}

INSTANTIATE_TEST_SUITE_P(TextReaderCases, TextStatementReader, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "line end after def" becomes line_end_after_def. The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Cases the table cannot express: exact buffer limits, a zero byte, refused parameters and the
// number of reads.
class TextStatementReaderLimits : public TextTest {
  protected:
    // The wide name is kept in a member, so the pointer given to kernelOpen stays valid after this
    // returns. The caller closes the handle, or TearDown reports it as left open.
    KernelHandle open(const std::string& contents) {
        name_ = text_test::wide(scratchFile(contents));
        return kernelOpen(name_.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    }
    std::u16string name_;
};

TEST_F(TextStatementReaderLimits, RefusesTheByteAfter4998Letters) {
    const KernelHandle handle = open(std::string(5000, 'a') + "\n");
    char statement[kStatementCapacity + 1];
    EXPECT_EQ(readStatement(handle, statement, ""), -1);
    EXPECT_EQ(std::string(statement), std::string(4998, 'a'));
    // The 4998 stored letters and the refused one, which has been consumed as well.
    EXPECT_EQ(kernelSeek(handle, 0, KERNEL_SEEK_CUR), 4999);
    (void)kernelClose(handle);
}

TEST_F(TextStatementReaderLimits, LastByteMayStoreThreeCharactersWithinTheBuffer) {
    // 4997 characters stored, then a blank, a slash and a letter arrive in one step.
    const KernelHandle handle = open("/" + std::string(4996, 'a') + " /b\n");
    // One byte more than the reader may use, holding 'X' to show a write past the end.
    char statement[kStatementCapacity + 2];
    statement[kStatementCapacity + 1] = 'X';
    EXPECT_EQ(readStatement(handle, statement, ""), -1); // the line end is refused
    // With 4997 characters stored the limit of 4998 is not yet reached, so 'b' is accepted and
    // brings the held-back blank and slash with it: 4997 + 3 = 5000.
    EXPECT_EQ(std::strlen(statement), 5000u);
    EXPECT_EQ(std::string(statement + 4997), " /b");
    EXPECT_EQ(statement[kStatementCapacity + 1], 'X');
    (void)kernelClose(handle);
}

TEST_F(TextStatementReaderLimits, ZeroByteIsStoredAndCounts) {
    // The explicit length keeps the bytes after the zero, where a plain literal would be cut to
    // "ab".
    const KernelHandle handle = open(std::string("ab\0cd\n", 6));
    char statement[kStatementCapacity + 1];
    EXPECT_EQ(readStatement(handle, statement, ""), 1);
    // Compared as memory, since a string comparison would stop at the stored zero. The sixth byte
    // is the terminator.
    EXPECT_EQ(std::memcmp(statement, "ab\0cd", 6), 0);
    (void)kernelClose(handle);
}

TEST_F(TextStatementReaderLimits, BadParametersReadNothing) {
    const KernelHandle handle = open("abc\n");
    char statement[kStatementCapacity + 1] = "unchanged";
    // Sets the read counter to zero after the open, so that the count below belongs to the two
    // refused calls alone.
    kernelTestReset();
    EXPECT_EQ(readStatement(KERNEL_NO_HANDLE, statement, ""), RC_BAD_PARAMETER);
    EXPECT_EQ(readStatement(handle, nullptr, ""), RC_BAD_PARAMETER);
    EXPECT_EQ(kernelTestReadCalls(), 0);
    EXPECT_STREQ(statement, "unchanged");
    (void)kernelClose(handle);
}

TEST_F(TextStatementReaderLimits, ReadsOneByteAtATimeAndStepsBackAfterTheLookAhead) {
    const KernelHandle handle = open("/x 5 def q\n");
    char statement[kStatementCapacity + 1];
    kernelTestReset();
    EXPECT_EQ(readStatement(handle, statement, ""), 1);
    // Eight bytes of '/x 5 def' and the looked-ahead blank, then one step back.
    EXPECT_EQ(kernelTestReadCalls(), 9);
    // Nine bytes were read and one was given back, so the blank before q is the next call's first
    // byte.
    EXPECT_EQ(kernelSeek(handle, 0, KERNEL_SEEK_CUR), 8);
    (void)kernelClose(handle);
}

} // namespace
