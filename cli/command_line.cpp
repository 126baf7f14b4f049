// The command line, parsed with CLI11: the commands, their options, usage, help and the
// reports of a wrong command line.
//
// Adding options: one option group per concern.
//  1. cli/options/<concern>_options.h: a plain struct holding the values with their defaults,
//     and `void add<Concern>Options(CLI::App& command, <Concern>Options* group);`. The header
//     forward-declares CLI::App and does not include CLI11. When options of the group constrain
//     each other, also `std::string check<Concern>Options(const <Concern>Options& group);`,
//     returning "" when the values go together, else the message, naming the options.
//  2. cli/options/<concern>_options.cpp: the options, added with add_option or add_flag, each
//     value checked by a validator (wholeNumber, CLI::IsMember, ...) so that a bad one is refused
//     with the option's name and the allowed values.
//  3. cli/commands.h: a field `<Concern>Options <concern>;` in each command that takes them;
//     the command's run function (cli/command_<name>.cpp) reads it.
//  4. Below: an add<Concern>Options call in each such command's add...Command function, and the
//     check, if any, in its check...Command function.
// Options may come before or after the operands, as --opt=value or --opt value; `--` ends the
// options; the last of a repeated option counts. A wrong command line is one line
// "epsfilter: ..." on standard error, then the command's usage, and exit status 2.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/image_writer.h"
#include "cli/tool.h"
#include "cli/version.h"

namespace {

struct CommandLine {
    FilterOptions filters; // given before the command
    bool version = false;
    std::string helpTopic;
    SaveCommand save;
    InfoCommand info;
    LoadCommand load;
};

// A command's name, its line in the list of commands, its usage lines and what it does, for the
// help and the usage reports.
struct CommandText {
    const char* name;
    const char* summary;
    const char* usage; // lines, each without "usage: "
    const char* about;
};

constexpr CommandText kTool = {
    "", "",
    "epsfilter [--filters DIR] COMMAND [OPTIONS] FILE...\n"
    "epsfilter --version\n"
    "epsfilter help [COMMAND]\n",
    "Saves images as EPS, and probes and loads EPS files through the filter modules."};
constexpr CommandText kSave = {
    "save", "write a PNG, TIFF, PBM, PGM, PPM or PAM image as EPS",
    "epsfilter save [OPTIONS] IN OUT.eps\n"
    "epsfilter save [OPTIONS] IN... -o DIR [-j N]\n",
    "Reads a PNG, TIFF (first image), PBM, PGM, PPM or PAM image, told apart by its contents,\n"
    "and writes it as EPS: grey pictures as 8-bit grey (the EPS module's writer), colour ones\n"
    "as RGB (CMYK TIFF as CMYK), transparency composed over white. --preview tiff writes a DOS\n"
    "EPS file with a TIFF preview, for programs that show EPS through a preview. With -o DIR,\n"
    "each IN becomes DIR/NAME.eps, converted in parallel worker processes."};
constexpr CommandText kInfo = {
    "info", "what the filter modules find in each file", "epsfilter info [OPTIONS] FILE...\n",
    "Prints what the filter modules find in each file: the result, the filter that accepted\n"
    "it, the format, size, depth and compression."};
constexpr CommandText kLoad = {
    "load", "load a file and write its image",
    "epsfilter load [OPTIONS] FILE OUT.png|.pgm|.ppm|.pnm|.pam|.tif\n"
    "epsfilter load [OPTIONS] --to TYPE FILE OUT\n"
    "epsfilter load [OPTIONS] FILE... -o DIR [--to TYPE] [-j N]\n",
    "Loads a file through the first filter module that accepts it and writes its image as the\n"
    "output's extension or --to tells. With -o DIR, each FILE becomes DIR/NAME.png (or the\n"
    "--to type's extension), converted in parallel worker processes."};
constexpr CommandText kHelp = {"help", "the options of a command", "epsfilter help [COMMAND]\n",
                               "Prints the options of a command, or the tool's overview."};
constexpr const CommandText* kCommandTexts[] = {&kTool, &kSave, &kInfo, &kLoad, &kHelp};

const CommandText& textOf(const CLI::App& app) {
    for (const CommandText* text : kCommandTexts) {
        if (app.get_name() == text->name)
            return *text;
    }
    return kTool;
}

// "usage: " before the first line, aligned continuation lines.
std::string usageOf(const CLI::App& app) {
    std::string out;
    const std::string lines = textOf(app).usage;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        out += (start == 0 ? "usage: " : "       ") + lines.substr(start, end + 1 - start);
        start = end + 1;
    }
    return out;
}

// The usage lines first, then what the command does, then CLI11's lists of options.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub)
            return make_expanded(app);
        const std::string footer = make_footer(app);
        return usageOf(*app) + "\n" + textOf(*app).about + "\n" + make_groups(app, mode) +
               make_subcommands(app, mode) + (footer.empty() ? "" : "\n" + footer);
    }
};

int usageError(const CLI::App& command, const std::string& message) {
    std::fprintf(stderr, "epsfilter: %s\n%s", message.c_str(), usageOf(command).c_str());
    return kExitUsage;
}

// CLI11's message, except that a missing value is said plainly.
std::string messageOf(const CLI::ParseError& error) {
    const std::string what = error.what();
    const size_t colon = what.find(": 1 required ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        colon != std::string::npos && what.size() > 8 &&
        what.compare(what.size() - 8, 8, " missing") == 0) {
        const size_t type = colon + 13;
        return what.substr(0, colon) + " needs a value (" +
               what.substr(type, what.size() - 8 - type) + ")";
    }
    return what;
}

std::string commandList(const CLI::App& tool) {
    std::string names;
    for (const CLI::App* command : tool.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

// What is wrong with an argument that nobody took, found before the command (command null or
// not yet reached: beforeCommand) or after it: an option in the wrong place, an option of
// another command, an unknown option or command, or an operand too many.
std::string leftoverMessage(const CLI::App& tool, const CLI::App* command, bool beforeCommand,
                            const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-') {
        if (command == nullptr)
            return "unknown command '" + argument + "' (the commands are " + commandList(tool) +
                   ")";
        return "unexpected argument '" + argument + "'";
    }
    const std::string option = argument.substr(0, argument.find('='));
    if (beforeCommand) {
        if (command != nullptr && command->get_option_no_throw(option) != nullptr)
            return option + " is an option of " + command->get_name() +
                   ": give it after the command";
    } else if (tool.get_option_no_throw(option) != nullptr) {
        return option + " is not an option of " + command->get_name() +
               " (give it before the command)";
    }
    const std::string where = beforeCommand ? "epsfilter" : command->get_name();
    for (const CLI::App* other : tool.get_subcommands({})) {
        if (other != command && other->get_option_no_throw(option) != nullptr)
            return option + " is not an option of " + where + " (" + other->get_name() +
                   " takes it)";
    }
    return "unknown option " + option;
}

// The first argument that nobody took; CLI11 keeps the `--` that ended the options among them.
std::string firstLeftover(const CLI::App& app) {
    for (const std::string& argument : app.remaining()) {
        if (argument != "--")
            return argument;
    }
    return "";
}

CLI::App* addCommand(CLI::App& tool, const CommandText& text) {
    CLI::App* command = tool.add_subcommand(text.name, text.summary);
    command->group("Commands");
    command->allow_extras(); // reported by leftoverMessage, with a hint
    return command;
}

std::string fileCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// --- save ---

CLI::App* addSaveCommand(CLI::App& tool, SaveCommand* save) {
    CLI::App* command = addCommand(tool, kSave);
    addFilterOptions(*command, &save->filters);
    addSaveOutputOptions(*command, &save->output);
    addBatchOptions(*command, &save->batch);
    addSaveOptions(*command, &save->save);
    addPreviewOptions(*command, &save->preview);
    command->add_option("files", save->files, "the image to read, then the EPS file to write")
        ->group("");
    return command;
}

// An output that names a directory: the user meant a batch, or forgot the file's name.
std::string directoryOutput(const std::string& name) {
    std::error_code error;
    if (name == "-" || !std::filesystem::is_directory(name, error))
        return "";
    return name + ": is a directory: name the file to write, or give -o DIR to write each input "
                  "into it";
}

std::string checkSaveCommand(const SaveCommand& save) {
    if (const std::string problem = checkBatchOptions(save.batch, save.files); !problem.empty())
        return problem;
    if (!save.batch.outputDirectory.empty()) {
        if (save.files.empty())
            return "save -o DIR takes one or more input images (got none)";
    } else if (save.files.size() != 2) {
        return "save takes an input image and an output file, IN OUT.eps, or IN... -o DIR (got " +
               fileCount(save.files.size()) + ")";
    } else if (const std::string problem = directoryOutput(save.files[1]); !problem.empty()) {
        return problem;
    } else if (!save.output.forceName && !saveNameAllowed(save.files[1])) {
        return save.files[1] +
               ": save writes EPS: name the output .eps, .epsf, .epsi or .ps, or give "
               "--force-name";
    }
    if (const std::string problem = checkSaveOptions(save.save); !problem.empty())
        return problem;
    return checkPreviewOptions(save.preview);
}

// --- info ---

CLI::App* addInfoCommand(CLI::App& tool, InfoCommand* info) {
    CLI::App* command = addCommand(tool, kInfo);
    addFilterOptions(*command, &info->filters);
    addSectionOptions(*command, &info->section);
    addChainOptions(*command, &info->chain);
    addRenderOptions(*command, &info->render);
    addInfoOptions(*command, &info->info);
    command->add_option("files", info->files, "the files to probe")->group("");
    return command;
}

std::string checkInfoCommand(const InfoCommand& info) {
    if (info.files.empty())
        return "info takes one or more files (got none)";
    return checkChainOptions(info.chain, info.render);
}

// --- load ---

CLI::App* addLoadCommand(CLI::App& tool, LoadCommand* load) {
    CLI::App* command = addCommand(tool, kLoad);
    addFilterOptions(*command, &load->filters);
    addSectionOptions(*command, &load->section);
    addRenderOptions(*command, &load->render);
    addPngOptions(*command, &load->png);
    addLoadOutputOptions(*command, &load->output);
    addBatchOptions(*command, &load->batch);
    addChainOptions(*command, &load->chain);
    command->add_option("files", load->files, "the file to load, then the image to write")
        ->group("");
    return command;
}

std::string checkLoadCommand(const LoadCommand& load) {
    if (const std::string problem = checkBatchOptions(load.batch, load.files); !problem.empty())
        return problem;
    const bool batch = !load.batch.outputDirectory.empty();
    if (batch && load.files.empty())
        return "load -o DIR takes one or more files (got none)";
    if (!batch && load.files.size() != 2)
        return "load takes a file and an output image, FILE OUT.png, or FILE... -o DIR (got " +
               fileCount(load.files.size()) + ")";
    if (!batch)
        if (const std::string problem = directoryOutput(load.files[1]); !problem.empty())
            return problem;
    if (!batch && load.output.type.empty() && outputTypeOf(load.files[1]) == OutputType::Unknown)
        return load.files[1] + ": unknown output type: name it " + outputTypeNames(".") +
               ", or give --to TYPE";
    OutputType type = outputTypeNamed(load.output.type);
    if (type == OutputType::Unknown)
        type = batch ? OutputType::Png : outputTypeOf(load.files[1]);
    if (const std::string problem = checkRenderOutput(load.render, type); !problem.empty())
        return problem;
    return checkChainOptions(load.chain, load.render);
}

// --- running the parsed command ---

template <typename Command>
int runChecked(const CLI::App& app, Command& command, const FilterOptions& before,
               std::string (*check)(const Command&), int (*run)(const Command&)) {
    if (command.filters.directory.empty())
        command.filters = before;
    const std::string problem = check(command);
    if (!problem.empty())
        return usageError(app, problem);
    return run(command);
}

// The help of app itself (CLI::App::help shows that of a command given on the line instead).
int printHelp(const CLI::App& app) {
    return printOut(app.get_formatter()->make_help(&app, "", CLI::AppFormatMode::Normal))
               ? kExitOk
               : kExitFailed;
}

int runHelp(const CLI::App& tool, const CLI::App& help, const std::string& topic) {
    if (topic.empty())
        return printHelp(tool);
    for (const CLI::App* command : tool.get_subcommands({})) {
        if (command->get_name() == topic)
            return printHelp(*command);
    }
    return usageError(help, "unknown command '" + topic + "' (the commands are " +
                                commandList(tool) + ")");
}

} // namespace

int runCommandLine(int argc, char** argv) {
    CommandLine line;
    CLI::App tool{kTool.about, "epsfilter"};
    tool.formatter(std::make_shared<HelpFormatter>());
    tool.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    tool.allow_extras();
    tool.require_subcommand(0, 1); // a command's operands may be named like another command
    addFilterOptions(tool, &line.filters);
    tool.add_flag("--version", line.version,
                  "print the version and those of the libraries it was built with");

    CLI::App* save = addSaveCommand(tool, &line.save);
    CLI::App* info = addInfoCommand(tool, &line.info);
    CLI::App* load = addLoadCommand(tool, &line.load);
    CLI::App* help = addCommand(tool, kHelp);
    help->add_option("command", line.helpTopic, "the command whose options to show")->group("");
    tool.footer("Filter modules are loaded from --filters DIR, else $EPSFILTER_FILTERS, else the\n"
                "modules directory of the installation. Run 'epsfilter help COMMAND' for a\n"
                "command's options. Exit status: 0 done, 1 a file failed, 2 a wrong command line.");

    try {
        tool.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const std::vector<CLI::App*> chosen = tool.get_subcommands();
        return printHelp(chosen.empty() ? tool : *chosen.front());
    } catch (const CLI::ParseError& error) {
        const std::vector<CLI::App*> chosen = tool.get_subcommands();
        return usageError(chosen.empty() ? tool : *chosen.front(), messageOf(error));
    }
    if (line.version)
        return printOut(versionText()) ? kExitOk : kExitFailed;
    const std::vector<CLI::App*> chosen = tool.get_subcommands();
    CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    if (const std::string leftover = firstLeftover(tool); !leftover.empty())
        return usageError(tool, leftoverMessage(tool, command, true, leftover));
    if (command == nullptr)
        return usageError(tool, "no command given (the commands are " + commandList(tool) + ")");
    if (const std::string leftover = firstLeftover(*command); !leftover.empty())
        return usageError(*command, leftoverMessage(tool, command, false, leftover));

    if (command == save)
        return runChecked(*save, line.save, line.filters, checkSaveCommand, runSave);
    if (command == info)
        return runChecked(*info, line.info, line.filters, checkInfoCommand, runInfo);
    if (command == load)
        return runChecked(*load, line.load, line.filters, checkLoadCommand, runLoad);
    return runHelp(tool, *help, line.helpTopic);
}
