// Where the filter modules come from: --filters DIR, on the tool and on every command.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct FilterOptions {
    std::string directory; // empty: $EPSFILTER_FILTERS, else the modules directory of the install
};

void addFilterOptions(CLI::App& command, FilterOptions* group);
