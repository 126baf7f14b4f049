// Which section of a DOS EPS file is read: --skip-postscript takes the preview instead of the
// PostScript section.
#pragma once

#include "eps/filter/filter_types.h"

namespace CLI {
class App;
}

struct SectionOptions {
    bool skipPostScript = false;
};

void addSectionOptions(CLI::App& command, SectionOptions* group);

// Sets the load option flags the group stands for; leaves the other fields as they are.
void applySectionOptions(const SectionOptions& group, LoadOptions* options);
