// How info reports: --json prints one object per file instead of text.
#pragma once

namespace CLI {
class App;
}

struct InfoOptions {
    bool json = false;
};

void addInfoOptions(CLI::App& command, InfoOptions* group);
