// Words of a normalised statement, and the table of simple name definitions that a probe run
// collects ('/width 100 def' is kept as 'width 100').
#pragma once

#include "eps/filter/filter_types.h"

// Characters of a word buffer, terminator excluded. A longer word is cut to this length
// wherever words are picked or compared, so a cut name still finds its own entry.
inline constexpr int32_t kWordCapacity = 99;
inline constexpr int32_t kMaxDefinitions = 500;

// What pickWord returns when the word asked for does not exist.
inline constexpr int32_t kNoWord = -1;

// Copies word wordNumber (1, 2, ...; -1 for the last) of text, words being separated by single
// blanks, into word (room for kWordCapacity characters and a terminator). Returns 1 (the word
// may be empty), kNoWord with word unchanged, or RC_BAD_PARAMETER.
[[nodiscard]] int32_t pickWord(const char* text, char* word, int32_t wordNumber);

struct DefinitionTable {
    char* entries[kMaxDefinitions];
    int32_t nameLengths[kMaxDefinitions]; // of each entry's name, cut like a word
    int32_t entryCount;
    // The name that abbreviates "bind def" or "load def"; empty when there is none. It has the
    // room of a word, so that a long abbreviation still closes definitions.
    char defAlias[kWordCapacity + 1];
};

// Offset of the last word of text (length characters): just after the last blank at
// offset 1 or later, else 0, so a text that begins with its only blank is one word.
[[nodiscard]] int32_t lastWordStart(const char* text, int32_t length);

// An empty table with no alias.
void initDefinitions(DefinitionTable* table);

// Records a statement that begins with "/" and ends in "def": the statement is cut four
// characters before its end, the text after the slash becomes an entry, and an abbreviation
// of "bind def" or "load def" becomes the entry 'name def' and the new defAlias. Beyond
// kMaxDefinitions entries a definition is ignored. RC_OK, or RC_NO_MEMORY with nothing added.
[[nodiscard]] int32_t addDefinition(DefinitionTable* table, char* statement);

// The first entry recorded whose name equals word, or null.
[[nodiscard]] const char* findDefinition(const DefinitionTable* table, const char* word);

// Position of entry in the order of recording, or -1 when the table does not hold it.
[[nodiscard]] int32_t definitionIndex(const DefinitionTable* table, const char* entry);

// What the entry's name stands for: everything after the name and the character that follows
// it; empty for an entry that holds only a name.
[[nodiscard]] const char* definitionValue(const char* entry);

// Frees every entry and empties the table, alias included.
void releaseDefinitions(DefinitionTable* table);
