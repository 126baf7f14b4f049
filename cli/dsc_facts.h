// What an EPS file says about itself in its document structuring comments and its container,
// read from the text alone: no PostScript runs.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_eps_sections.h"

// A header comment's value: absent, or its text with the spaces around it removed ("(atend)"
// replaced by the trailer's value when the trailer has one).
struct DscValue {
    bool present = false;
    std::string text;
};

struct DscFacts {
    bool postScript = false; // the text (a DOS EPS file's PostScript section) starts with "%!"
    std::string firstLine;   // "%!PS-Adobe-3.0 EPSF-3.0"
    std::string psVersion;   // "3.0" of "PS-Adobe-3.0"; empty when absent
    std::string epsfVersion; // "3.0" of "EPSF-3.0"; empty when absent
    DscValue boundingBox;
    DscValue hiResBoundingBox;
    DscValue creator;
    DscValue title;
    DscValue creationDate;
    DscValue languageLevel;
    DscValue pages;
    // An EPSI preview: %%BeginPreview: width height depth lines, right after the header.
    bool epsiPreview = false;
    int64_t epsiWidth = 0;
    int64_t epsiHeight = 0;
    int64_t epsiDepth = 0;
    int64_t epsiLines = 0;
    // A DOS EPS binary file's header, as the kernel reads it.
    bool dosEps = false;
    DosEpsSections sections{};
};

// Reads the facts of the file at path. False with the reason when it cannot be read; a file
// that is not PostScript gives true with postScript false.
bool readDscFacts(const std::string& path, DscFacts* facts, std::string* error);

// The numbers of a box comment's value ("0 0 460 352"), as JSON numbers; false when the value
// is not four numbers.
bool boxNumbers(const std::string& text, std::string numbers[4]);
// A whole number's value; false when text is not one.
bool wholeNumber(const std::string& text, int64_t* value);
