// epsfilter: save images as EPS, and probe and load files through the kernel's filter chain.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/tool.h"

namespace {

const char kUsage[] =
    "usage: epsfilter [--filters DIR] COMMAND ...\n"
    "  save IN OUT.eps                                  write a PNG, TIFF, PGM or PPM image "
    "as EPS\n"
    "  info [--json] [--skip-postscript] FILE...        what the filters find in each file\n"
    "  load [--skip-postscript] FILE OUT.png|.pgm|.ppm  load a file and write its image\n"
    "Filter modules are loaded from --filters DIR, else $EPSFILTER_FILTERS, else the\n"
    "modules directory beside the tool's own.\n";

int usageError(const std::string& reason) {
    std::fprintf(stderr, "epsfilter: %s\n%s", reason.c_str(), kUsage);
    return kExitUsage;
}

struct Command {
    const char* name;
    int (*run)(const ToolOptions&);
    int minFiles;
    int maxFiles; // -1: no limit
    bool takesJson;
    bool takesSkip;
};

constexpr Command kCommands[] = {
    {"save", runSave, 2, 2, false, false},
    {"info", runInfo, 1, -1, true, true},
    {"load", runLoad, 2, 2, false, true},
};

} // namespace

int main(int argc, char** argv) {
    ToolOptions options;
    const Command* command = nullptr;
    bool optionsEnded = false;
    bool json = false;
    bool skip = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (!optionsEnded && argument == "--filters") {
            if (i + 1 >= argc)
                return usageError("--filters needs a directory");
            options.filterDirectory = argv[++i];
        } else if (!optionsEnded && argument.rfind("--filters=", 0) == 0) {
            options.filterDirectory = argument.substr(std::strlen("--filters="));
        } else if (!optionsEnded && argument == "--json") {
            json = true;
        } else if (!optionsEnded && argument == "--skip-postscript") {
            skip = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else if (command == nullptr) {
            for (const Command& candidate : kCommands) {
                if (argument == candidate.name)
                    command = &candidate;
            }
            if (command == nullptr)
                return usageError("unknown command " + argument);
        } else {
            options.files.push_back(argument);
        }
    }
    if (command == nullptr)
        return usageError("no command given");
    if (json && !command->takesJson)
        return usageError(std::string("--json does not apply to ") + command->name);
    if (skip && !command->takesSkip)
        return usageError(std::string("--skip-postscript does not apply to ") + command->name);
    const int count = static_cast<int>(options.files.size());
    if (count < command->minFiles || (command->maxFiles >= 0 && count > command->maxFiles))
        return usageError(std::string("wrong number of files for ") + command->name);
    options.json = json;
    options.skipPostScript = skip;
    return command->run(options);
}
