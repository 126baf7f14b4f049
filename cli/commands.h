// The tool's commands: each command's options, made of option groups (cli/options/), and the
// function that runs it. command_line.cpp fills these from the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/options/batch_options.h"
#include "cli/options/chain_options.h"
#include "cli/options/filter_options.h"
#include "cli/options/info_options.h"
#include "cli/options/output_options.h"
#include "cli/options/png_options.h"
#include "cli/options/preview_options.h"
#include "cli/options/render_options.h"
#include "cli/options/save_options.h"
#include "cli/options/section_options.h"

struct SaveCommand {
    FilterOptions filters;
    SaveOutputOptions output;
    SaveOptions save;
    PreviewOptions preview;
    BatchOptions batch;
    std::vector<std::string> files; // IN OUT, or IN... with -o DIR
};

struct InfoCommand {
    FilterOptions filters;
    SectionOptions section;
    ChainOptions chain;
    RenderOptions render;
    InfoOptions info;
    std::vector<std::string> files; // FILE...
};

struct LoadCommand {
    FilterOptions filters;
    SectionOptions section;
    RenderOptions render;
    PngOptions png;
    LoadOutputOptions output;
    ChainOptions chain;
    BatchOptions batch;
    std::vector<std::string> files; // FILE OUT, or FILE... with -o DIR
};

// Each returns the tool's exit status (cli/tool.h).
int runSave(const SaveCommand& command);
int runInfo(const InfoCommand& command);
int runLoad(const LoadCommand& command);
