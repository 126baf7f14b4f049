// How save writes its EPS: --grey forces the EPS module's grey writer, --dpi the resolution the
// picture's size in points is worked out at (96, 0.75 point per pixel, unless given).
#pragma once

#include <string>

namespace CLI {
class App;
}

struct SaveOptions {
    bool grey = false;
    int dotsPerInch = 0; // 0: not given
};

void addSaveOptions(CLI::App& command, SaveOptions* group);

// "" when the options go together, else the message naming them.
std::string checkSaveOptions(const SaveOptions& group);
