// Word picking and the definition table. Words are cut to kWordCapacity characters both when
// they are picked and when names are compared, so the two always agree.
#include "eps/probe/definitions.h"

#include <algorithm>
#include <cstring>

#include "eps/kernel/kernel.h"

namespace {

// Copies up to kWordCapacity characters of [begin, begin + length) and terminates.
void copyWord(char* word, const char* begin, size_t length) {
    const size_t kept = std::min(length, static_cast<size_t>(kWordCapacity));
    std::memcpy(word, begin, kept);
    word[kept] = 0;
}

// Length of the entry's name: its text up to the first blank.
size_t nameLength(const char* entry) {
    return std::strcspn(entry, " ");
}

// An abbreviation of "bind def" or "load def" is found from the character after the slash
// on, and needs at least two characters after it.
bool holdsAbbreviation(const char* cut, size_t cutLength) {
    if (cutLength < 11)
        return false;
    for (size_t at = 1; at + 10 <= cutLength; ++at) {
        if (std::memcmp(cut + at, "bind def", 8) == 0 || std::memcmp(cut + at, "load def", 8) == 0)
            return true;
    }
    return false;
}

} // namespace

int32_t lastWordStart(const char* text, int32_t length) {
    for (int32_t at = length - 1; at >= 1; --at) {
        if (text[at] == ' ')
            return at + 1;
    }
    return 0;
}

int32_t pickWord(const char* text, char* word, int32_t wordNumber) {
    if (text == nullptr || word == nullptr)
        return RC_BAD_PARAMETER;
    if (wordNumber == -1) {
        const auto length = static_cast<int32_t>(std::strlen(text));
        const int32_t start = lastWordStart(text, length);
        copyWord(word, text + start, static_cast<size_t>(length - start));
        return 1;
    }
    if (wordNumber <= 0)
        return kNoWord;
    int32_t counter = 1;
    for (const char* at = text; *at != 0; ++at) {
        if (counter == wordNumber) {
            copyWord(word, at, std::strcspn(at, " "));
            return 1;
        }
        if (*at == ' ')
            ++counter;
    }
    return kNoWord;
}

void initDefinitions(DefinitionTable* table) {
    table->entryCount = 0;
    table->defAlias[0] = 0;
}

int32_t addDefinition(DefinitionTable* table, char* statement) {
    // Cutting four characters removes "def" and the blank in front of it.
    const size_t length = std::strlen(statement);
    const size_t cut = length >= 4 ? length - 4 : 0;
    statement[cut] = 0;
    if (table->entryCount >= kMaxDefinitions)
        return RC_OK; // the table keeps the definitions it has

    const size_t entryLength = cut > 0 ? cut - 1 : 0;
    auto* entry = static_cast<char*>(kernelAlloc(static_cast<int32_t>(entryLength + 1)));
    if (entry == nullptr)
        return RC_NO_MEMORY;
    std::memcpy(entry, statement + (cut > 0 ? 1 : 0), entryLength);
    entry[entryLength] = 0;

    if (holdsAbbreviation(statement, cut)) {
        // '/bd {bind def} bind def' becomes 'bd def', and "bd" closes definitions from now on.
        // The name ends at or before the blank inside the match, so 'name def' fits.
        char name[kWordCapacity + 1];
        copyWord(name, entry, nameLength(entry));
        const size_t nameSize = std::strlen(name);
        std::memcpy(entry, name, nameSize);
        std::memcpy(entry + nameSize, " def", 5);
        std::memcpy(table->defAlias, name, nameSize + 1);
    }
    table->nameLengths[table->entryCount] =
        static_cast<int32_t>(std::min(nameLength(entry), static_cast<size_t>(kWordCapacity)));
    table->entries[table->entryCount++] = entry;
    return RC_OK;
}

const char* findDefinition(const DefinitionTable* table, const char* word) {
    if (table == nullptr || word == nullptr)
        return nullptr;
    const auto wordLength =
        static_cast<int32_t>(std::min(std::strlen(word), static_cast<size_t>(kWordCapacity)));
    for (int32_t i = 0; i < table->entryCount; ++i) {
        const char* entry = table->entries[i];
        if (table->nameLengths[i] == wordLength && std::memcmp(entry, word, wordLength) == 0)
            return entry;
    }
    return nullptr;
}

int32_t definitionIndex(const DefinitionTable* table, const char* entry) {
    for (int32_t i = 0; i < table->entryCount; ++i) {
        if (table->entries[i] == entry)
            return i;
    }
    return -1;
}

const char* definitionValue(const char* entry) {
    const char* end = entry + nameLength(entry);
    return *end == 0 ? end : end + 1;
}

void releaseDefinitions(DefinitionTable* table) {
    for (int32_t i = 0; i < table->entryCount; ++i)
        kernelFree(table->entries[i]);
    table->entryCount = 0;
    table->defAlias[0] = 0;
}
