// What info says of one file, as text lines or as one JSON object: the filter chain's probe,
// for a DOS EPS file a second probe through its preview, the facts of its comments and
// container (cli/dsc_facts.h), and why the file failed. A new fact is a field here and a line
// in each of infoText and infoJson.
#pragma once

#include <string>

#include "cli/dsc_facts.h"
#include "host/filter_chain.h"

struct InfoReport {
    std::string path;
    FilterProbe probe; // with the command's load options
    // A DOS EPS file with a TIFF or WMF preview: the probe with the PostScript section skipped,
    // which gives the preview's size.
    bool previewProbed = false;
    FilterProbe preview;
    bool factsRead = false; // false when the file could not be read for them
    DscFacts facts;
    std::string error; // why the file failed; empty when the probe accepted it
};

// "FILE: RC_OK (1), filter NAME" and the facts, each on a line of its own.
std::string infoText(const InfoReport& report);
// One line: {"file": ..., "result": ..., ...}.
std::string infoJson(const InfoReport& report);
