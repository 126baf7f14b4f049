// Many files in one call: -o DIR names the directory their outputs go to, -j N the number of
// worker processes, --quiet drops the progress line and the summary.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct BatchOptions {
    std::string outputDirectory; // -o: empty for one input and one output
    int jobs = 0;                // -j: 0 means one worker per core
    bool quiet = false;
};

void addBatchOptions(CLI::App& command, BatchOptions* group);

// The options go together with the files: -j and -q only with -o, -o not "-", and with -o no
// "-" among the files (standard input is one file). "" when they do.
std::string checkBatchOptions(const BatchOptions& group, const std::vector<std::string>& files);
