// What kind of file a command writes: load's --to TYPE, for output names whose extension does
// not tell it, and save's --force-name, for EPS under a name that does not end like EPS.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct LoadOutputOptions {
    std::string type; // --to: png, pgm, ppm, pnm, pam, tif or tiff; empty: by the output's name
};

void addLoadOutputOptions(CLI::App& command, LoadOutputOptions* group);

struct SaveOutputOptions {
    bool forceName = false; // --force-name: write EPS whatever the output is called
};

void addSaveOutputOptions(CLI::App& command, SaveOutputOptions* group);

// Whether save may write to path without --force-name: a name ending in .eps, .epsf, .epsi or
// .ps (any case), standard output ("-"), or an existing device or pipe, whose name says nothing
// of what goes into it.
bool saveNameAllowed(const std::string& path);
