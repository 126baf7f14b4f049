// Word picking and the definition table: the cases of a word's boundaries, what an entry keeps,
// which entry a name finds, the abbreviation of "bind def", and the table's limits.
#include <cstring>
#include <string>
#include <vector>

#include "eps/probe/definitions.h"
#include "eps/probe/probe.h"
#include "tests/text/text_support.h"

namespace {

using text_test::TextTest;

// One pickWord call: words count from 1 and -1 asks for the last one; 1 means found, -1 not found.
struct WordCase {
    const char* text;
    int32_t wordNumber;
    int32_t result;
    const char* word; // the destination afterwards; it starts as "unchanged"
};

TEST(TextPickWord, PicksWordsByNumberAndTheLastWord) {
    // Counted from the front, a space ends a word, so leading or doubled spaces make empty words:
    // "abc  def" holds "abc", "" and "def". Asking for the last word differs at both ends of the
    // text. It accepts an empty word after the trailing space of "abc ", where word 2 is refused,
    // and it does not split at a space in the first position, so " abc" comes back whole.
    const std::vector<WordCase> cases = {
        {"abc def", 1, 1, "abc"},
        {"abc def", 2, 1, "def"},
        {"abc def", 3, -1, "unchanged"},
        {"abc def", -1, 1, "def"},
        {"abc ", 2, -1, "unchanged"},
        {"abc ", -1, 1, ""},
        {" abc", 1, 1, ""},
        {" abc", 2, 1, "abc"},
        {" abc", -1, 1, " abc"},
        {"abc  def", 2, 1, ""},
        {"abc  def", 3, 1, "def"},
        {"", 1, -1, "unchanged"},
        {"", -1, 1, ""},
        {"abc", 0, -1, "unchanged"},
        {"abc", -2, -1, "unchanged"},
        {"a b c d e f g h i", 9, 1, "i"},
    };
    for (const WordCase& c : cases) {
        // Refilled for each case, so a refused request shows that the destination was left alone.
        char word[kWordCapacity + 1] = "unchanged";
        EXPECT_EQ(pickWord(c.text, word, c.wordNumber), c.result)
            << "'" << c.text << "' word " << c.wordNumber;
        EXPECT_STREQ(word, c.word) << "'" << c.text << "' word " << c.wordNumber;
    }
}

TEST(TextPickWord, MissingTextOrBuffer) {
    char word[kWordCapacity + 1];
    EXPECT_EQ(pickWord(nullptr, word, 1), RC_BAD_PARAMETER);
    EXPECT_EQ(pickWord("abc", nullptr, 1), RC_BAD_PARAMETER);
}

TEST(TextPickWord, CutsLongWordsToTheBuffer) {
    const std::string longWord(150, 'w');
    const std::string text = "a " + longWord;
    // One byte more than a full word and its terminator; the X there must survive both calls, so
    // the cut has to leave room for the zero byte.
    char word[kWordCapacity + 2];
    word[kWordCapacity + 1] = 'X';
    ASSERT_EQ(pickWord(text.c_str(), word, 2), 1);
    EXPECT_EQ(std::string(word), longWord.substr(0, kWordCapacity));
    ASSERT_EQ(pickWord(text.c_str(), word, -1), 1);
    EXPECT_EQ(std::string(word), longWord.substr(0, kWordCapacity));
    EXPECT_EQ(word[kWordCapacity + 1], 'X');
}

class TextDefinitionTable : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        initDefinitions(&table_);
    }
    void TearDown() override {
        // Released before the base class tears down, the reverse of SetUp.
        releaseDefinitions(&table_);
        TextTest::TearDown();
    }
    // Records the statement and returns what the caller's buffer holds afterwards.
    std::string add(const std::string& statement) {
        // addDefinition shortens the text in place, so it gets a writable copy, padded with zeros
        // to the full statement capacity, which also terminates it.
        std::vector<char> buffer(statement.begin(), statement.end());
        buffer.resize(kStatementCapacity + 1, 0);
        EXPECT_EQ(addDefinition(&table_, buffer.data()), RC_OK) << statement;
        return buffer.data();
    }
    // Needs at least one entry: with entryCount 0 the index would be -1.
    std::string lastEntry() const { return table_.entries[table_.entryCount - 1]; }

    DefinitionTable table_;
};

TEST_F(TextDefinitionTable, EntriesKeepNameAndValue) {
    struct Case {
        const char* statement;
        const char* cut; // the caller's buffer afterwards
        const char* entry;
        const char* value;
    };
    // The last four characters go, whatever they are: " def" leaves "/width 100", but "/mydef" has
    // no space there and shrinks to "/m". The entry is the remaining text without its slash, and
    // the value is what follows the first space, or empty when there is none.
    const std::vector<Case> cases = {
        {"/width 100 def", "/width 100", "width 100", "100"},
        {"/showpage def", "/showpage", "showpage", ""},
        {"/mydef", "/m", "m", ""},
        {"/def", "", "", ""},
        {"/picstr width string def", "/picstr width string", "picstr width string", "width string"},
        {"/x 1 2 add bind def", "/x 1 2 add bind", "x 1 2 add bind", "1 2 add bind"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.statement), c.cut);
        EXPECT_EQ(lastEntry(), c.entry) << c.statement;
        EXPECT_STREQ(definitionValue(table_.entries[table_.entryCount - 1]), c.value)
            << c.statement;
    }
    EXPECT_STREQ(table_.defAlias, "");
}

TEST_F(TextDefinitionTable, FirstDefinitionOfANameWins) {
    (void)add("/x 1 def");
    (void)add("/xy 3 def");
    (void)add("/x 2 def");
    EXPECT_STREQ(findDefinition(&table_, "x"), "x 1");
    EXPECT_STREQ(findDefinition(&table_, "xy"), "xy 3");
    // Names compare whole and by case, so a capital or a trailing space makes a different name.
    EXPECT_EQ(findDefinition(&table_, "X"), nullptr);
    EXPECT_EQ(findDefinition(&table_, ""), nullptr);
    EXPECT_EQ(findDefinition(&table_, "x "), nullptr);
}

// A statement ending in "def bind def" is recorded as its name plus "def", so the value of the new
// word reads "def". The alias holds the latest such name, while an earlier one stays in the table
// as an ordinary entry.
TEST_F(TextDefinitionTable, AbbreviationOfBindDefBecomesTheAlias) {
    (void)add("/bd bind def bind def");
    EXPECT_EQ(lastEntry(), "bd def");
    EXPECT_STREQ(table_.defAlias, "bd");
    (void)add("/ld load def bind def");
    EXPECT_EQ(lastEntry(), "ld def");
    EXPECT_STREQ(table_.defAlias, "ld");
    (void)add("/x 1 2 add bind def"); // ends in "bind def": no abbreviation
    EXPECT_STREQ(table_.defAlias, "ld");
    EXPECT_STREQ(findDefinition(&table_, "bd"), "bd def");
}

TEST_F(TextDefinitionTable, LongAbbreviationIsKeptWhole) {
    const std::string name = "bindandthendefine"; // 17 characters
    (void)add("/" + name + " bind def bind def");
    EXPECT_EQ(lastEntry(), name + " def");
    EXPECT_EQ(std::string(table_.defAlias), name);
}

TEST_F(TextDefinitionTable, LongNamesAreCutAlikeWhenRecordedAndLookedUp) {
    const std::string name(120, 'n');
    (void)add("/" + name + " 5 def");
    // pickWord cuts the 120 letters to kWordCapacity, and the lookup must still reach the entry
    // recorded from the whole name.
    char word[kWordCapacity + 1];
    const std::string use = "x " + name;
    ASSERT_EQ(pickWord(use.c_str(), word, 2), 1);
    const char* entry = findDefinition(&table_, word);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(definitionValue(entry), "5");
    // The whole name, too long for a word, is compared as its cut.
    EXPECT_EQ(findDefinition(&table_, name.c_str()), entry);
}

TEST_F(TextDefinitionTable, The501stDefinitionIsIgnored) {
    for (int i = 0; i < kMaxDefinitions; ++i)
        (void)add("/d" + std::to_string(i) + " " + std::to_string(i) + " def");
    const int32_t live = kernelTestLiveAllocations();
    // With the table full, a statement still gets RC_OK and loses its last four characters, but
    // nothing is allocated and an abbreviation leaves the alias unset.
    EXPECT_EQ(add("/late 1 def"), "/late 1");
    EXPECT_EQ(add("/ab bind def bind def"), "/ab bind def bind");
    EXPECT_EQ(table_.entryCount, kMaxDefinitions);
    EXPECT_EQ(kernelTestLiveAllocations(), live);
    EXPECT_EQ(findDefinition(&table_, "late"), nullptr);
    EXPECT_STREQ(table_.defAlias, "");
    EXPECT_STREQ(findDefinition(&table_, "d499"), "d499 499");
}

TEST_F(TextDefinitionTable, FailedAllocationAddsNothing) {
    (void)add("/a 1 def");
    // Built by hand because add() expects RC_OK. The statement is an abbreviation, so the test
    // also covers the alias, which must stay empty when the entry cannot be stored.
    std::vector<char> buffer(kStatementCapacity + 1, 0);
    std::strcpy(buffer.data(), "/b bind def bind def");
    kernelTestFailAllocation(1);
    EXPECT_EQ(addDefinition(&table_, buffer.data()), RC_NO_MEMORY);
    EXPECT_EQ(table_.entryCount, 1);
    EXPECT_STREQ(table_.defAlias, "");
}

TEST_F(TextDefinitionTable, ReleaseFreesEveryEntry) {
    const int32_t live = kernelTestLiveAllocations();
    (void)add("/a 1 def");
    (void)add("/bd bind def bind def");
    EXPECT_EQ(kernelTestLiveAllocations(), live + 2);
    // TearDown releases the same table again, so release has to leave it in a state that can be
    // released once more.
    releaseDefinitions(&table_);
    EXPECT_EQ(kernelTestLiveAllocations(), live);
    EXPECT_EQ(table_.entryCount, 0);
    EXPECT_EQ(findDefinition(&table_, "a"), nullptr);
}

} // namespace
