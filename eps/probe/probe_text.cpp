// Text branch of the probe: finds the statement that draws a raster image with "image" or
// "colorimage", reads its width, height and bits per sample (directly or through simple name
// definitions), and leaves the file position just after that statement, where the samples
// begin.
//
// Every search here ends: a definition is expanded at most once per search, so a chain of
// names that comes back to itself fails instead of running forever.
#include <algorithm>
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/probe/definitions.h"
#include "eps/probe/probe.h"
#include "eps/probe/statement_reader.h"

namespace {

constexpr char16_t kNoCompression[] = u"None";

enum class Search { found, notFound, failed };

// What evaluating an operand word gave.
enum class Operand { number, emptyOrZero, failed };

struct TextProbe {
    FilterInfoParams* params;
    char* statement;
    DefinitionTable definitions;
    char currentWord[kWordCapacity + 1];
    int32_t operandOffset;
    int32_t componentCount;
    // expandedIn[i] == search means entry i was already expanded in this search.
    uint32_t search;
    uint32_t expandedIn[kMaxDefinitions];
};

[[nodiscard]] int32_t nextStatement(TextProbe& probe) {
    return readStatement(probe.params->fileHandle, probe.statement, probe.definitions.defAlias);
}

void beginSearch(TextProbe& probe) {
    if (++probe.search == 0) { // after wrapping, old marks could match again
        std::memset(probe.expandedIn, 0, sizeof probe.expandedIn);
        probe.search = 1;
    }
}

// Marks the entry as expanded in the current search; false when it already was.
bool markExpanded(TextProbe& probe, const char* entry) {
    const int32_t index = definitionIndex(&probe.definitions, entry);
    if (probe.expandedIn[index] == probe.search)
        return false;
    probe.expandedIn[index] = probe.search;
    return true;
}

bool isWord(const char* word, const char* name) {
    return std::strcmp(word, name) == 0;
}

// S := the second word of S alone.
void keepSecondWord(char* text) {
    const char* second = std::strchr(text, ' ') + 1;
    const size_t length = std::strcspn(second, " ");
    std::memmove(text, second, length);
    text[length] = 0;
}

// currentWord := the last word of the text (length characters), cut like any word; returns
// where that word starts.
int32_t takeLastWord(const char* text, int32_t length, char* word) {
    const int32_t start = lastWordStart(text, length);
    const int32_t kept = std::min(length - start, kWordCapacity);
    std::memcpy(word, text + start, static_cast<size_t>(kept));
    word[kept] = 0;
    return start;
}

// Walks the statement from its last word towards its first, replacing a defined name by what
// it stands for, until "image" or "colorimage" is the last word.
//
// The samples begin right after the word that runs the image, and the file position is the
// end of the statement, so only the statement's own last word may lead to the operator:
// words dropped from the text of a definition are fine ('dopic' stands for '... image
// grestore'), but when the file's statement goes on after the operator, the samples are not
// where the statement ends. That happens with data on the operator's line, and with a data
// source such as '/ASCIIHexDecode filter' whose slash joins the following data lines to the
// statement until a "def" among the digits closes it.
Search findOperator(TextProbe& probe) {
    char* const text = probe.statement;
    char* const word = probe.currentWord;
    beginSearch(probe);
    auto length = static_cast<int32_t>(std::strlen(text));
    bool expanded = false;
    for (;;) {
        const int32_t lastStart = takeLastWord(text, length, word);
        if (isWord(word, "image")) {
            probe.componentCount = 1;
            return Search::found;
        }
        if (isWord(word, "colorimage")) {
            // '... false 3 colorimage': the count stands twelve characters before the end.
            if (length < 12)
                return Search::failed;
            probe.componentCount = static_cast<signed char>(text[length - 12]) - '0';
            return Search::found;
        }
        if (const char* entry = findDefinition(&probe.definitions, word)) {
            if (!markExpanded(probe, entry))
                return Search::failed;
            std::strcpy(text, definitionValue(entry));
            if (pickWord(text, word, 3) != 1 && pickWord(text, word, 2) == 1)
                keepSecondWord(text);
            if (isWord(word, "image"))
                probe.operandOffset = 1;
            length = static_cast<int32_t>(std::strlen(text));
            expanded = true;
            continue;
        }
        if (lastStart == 0 || !expanded)
            return Search::notFound;
        length = lastStart - 1; // drop the last word and the blank before it
        text[length] = 0;
    }
}

// Evaluates currentWord: digits make a number (brackets skipped, wrapping in 32 bits); a
// name is replaced by the first word of its definition and evaluated again. For bits per
// sample (secondPosition false) an empty word or 0 is looked up like a name.
Operand evaluate(TextProbe& probe, bool secondPosition, int32_t* value) {
    char* const word = probe.currentWord;
    beginSearch(probe);
    for (;;) {
        bool numeric = true;
        uint32_t number = 0;
        for (const char* at = word; *at != 0; ++at) {
            if (*at >= '0' && *at <= '9')
                number = number * 10u + static_cast<uint32_t>(*at - '0');
            else if (*at != '[' && *at != ']') {
                numeric = false;
                break;
            }
        }
        const auto signedNumber = static_cast<int32_t>(number);
        if (numeric && signedNumber > 0) {
            *value = signedNumber;
            return Operand::number;
        }
        if (numeric && signedNumber == 0 && secondPosition)
            return Operand::emptyOrZero;

        const char* entry = findDefinition(&probe.definitions, word);
        if (entry == nullptr || !markExpanded(probe, entry))
            return Operand::failed;
        if (pickWord(entry, word, 2) != 1)
            return Operand::failed; // the name stands for nothing
    }
}

// Width or height: word `first` of S, or word `second` when that one is empty or 0. A word
// that does not exist leaves currentWord as it was, except at the second position.
bool readDimension(TextProbe& probe, int32_t first, int32_t second, int32_t* value) {
    (void)pickWord(probe.statement, probe.currentWord, first);
    Operand operand = evaluate(probe, true, value);
    if (operand == Operand::emptyOrZero) {
        if (pickWord(probe.statement, probe.currentWord, second) != 1)
            return false;
        operand = evaluate(probe, true, value);
    }
    return operand == Operand::number;
}

// Reads the operands of the statement in which the operator was found and fills the record.
int32_t parseOperands(TextProbe& probe) {
    FileInfoRecord* const info = probe.params->fileInfo;
    if (std::strncmp(probe.statement, "gsave", 5) == 0)
        ++probe.operandOffset;
    const int32_t offset = probe.operandOffset;

    // A matrix of six numbers after the operands puts the width in its first element and the
    // height in its sixth.
    int32_t width = 0;
    if (!readDimension(probe, offset + 1, offset + 4, &width))
        return RC_FAILURE;
    info->width = width;
    int32_t height = 0;
    if (!readDimension(probe, offset + 2, offset + 9, &height))
        return RC_FAILURE;
    info->height = height;
    int32_t bitsPerSample = 0;
    (void)pickWord(probe.statement, probe.currentWord, offset + 3);
    if (evaluate(probe, false, &bitsPerSample) != Operand::number)
        return RC_FAILURE;

    const int32_t bitsPerPixel = bitsPerSample == 8 ? probe.componentCount * 8 : bitsPerSample;
    info->bitsPerPixel = bitsPerPixel;
    info->format = FMT_EPS_HEXIMAGE;
    const uint32_t paddedRow =
        ((static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(width) + 31u) >> 3) & ~3u;
    info->imageSize = paddedRow * static_cast<uint32_t>(height);
    std::memcpy(info->compression, kNoCompression, sizeof kNoCompression);
    return RC_OK;
}

bool isDefinition(const char* statement) {
    const size_t length = std::strlen(statement);
    return statement[0] == '/' && length >= 3 && std::memcmp(statement + length - 3, "def", 3) == 0;
}

// The statement loop. Running out of statements before an operator is found ends the probe:
// whatever the buffer holds then is no image statement.
int32_t searchStatements(TextProbe& probe) {
    (void)kernelSeek(probe.params->fileHandle, 0, KERNEL_SEEK_SET);
    (void)nextStatement(probe); // the "%!PS" header line
    while (nextStatement(probe) == 1) {
        if (probe.statement[0] == '%')
            continue;
        if (isDefinition(probe.statement)) {
            if (addDefinition(&probe.definitions, probe.statement) != RC_OK)
                return RC_NO_MEMORY;
            continue;
        }
        switch (findOperator(probe)) {
        case Search::found:
            return parseOperands(probe);
        case Search::failed:
            return RC_FAILURE;
        case Search::notFound:
            break;
        }
    }
    return RC_FAILURE;
}

} // namespace

int32_t probeTextEps(FilterInfoParams* params, char* statement) {
    if (params == nullptr || params->fileInfo == nullptr || statement == nullptr)
        return RC_BAD_PARAMETER;
    TextProbe probe{};
    probe.params = params;
    probe.statement = statement;
    initDefinitions(&probe.definitions);
    probe.componentCount = 1;
    const int32_t result = searchStatements(probe);
    releaseDefinitions(&probe.definitions);
    return result;
}
