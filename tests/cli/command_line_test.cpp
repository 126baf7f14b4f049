// The command line: where options may go, how they are written, and what a wrong command line
// gets: exit status 2, one line naming the option or the command, then that command's usage.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Gives each test a fresh scratch directory holding a small PGM, an EPS made from it by the tool's
// own save, and a copy of that EPS under a name that starts with a dash. The tests then run the
// built tool as a subprocess and compare its exit status and both output streams with exact text,
// so rewording a message or a usage line in the tool means changing the tables here too.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        writePnm(dir.path("in.pgm"), greyPicture(7, 3));
        // The tests start from an EPS the tool wrote itself. If save fails, the fatal assertion
        // leaves SetUp and googletest skips the test body, so a broken save shows up here and not
        // as a string of unrelated failures.
        ASSERT_EQ(runTool({"save", dir.path("in.pgm"), eps}).status, 0);
        writeBytes(dir.path("-dash.eps"), readBytes(eps));
        // Taken last, once all three files exist, so that a later listing equal to this one means
        // a run added nothing to the directory and removed nothing.
        inputs = dir.entries();
    }
    // Must stay declared before eps, whose initializer calls dir.path(): members are initialized
    // in order of declaration.
    ScratchDir dir;
    const std::string eps = dir.path("picture.eps");
    std::vector<std::string> inputs;
};

// Each row must succeed with nothing on standard error and with output that begins as given. Text
// and JSON openings differ from the first character, so the opening also shows which format the
// options selected, as with --json=false giving text.
TEST_F(CommandLine, OptionsAnywhereInEitherSpelling) {
    const std::string text = eps + ": RC_OK (1), filter libepsfilter.so, path native\n";
    // Left without its closing brace because only the start of the output is compared; the 1 is
    // the same result that the text form prints as RC_OK (1).
    const std::string json = "{\"file\": \"" + eps + "\", \"result\": 1";
    struct {
        std::vector<std::string> args;
        std::string outStart;
    } cases[] = {
        {{"info", eps}, text},
        {{"info", "--json", eps}, json},
        {{"info", eps, "--json"}, json},
        {{"info", "--json=true", eps}, json},
        {{"info", "--json", "--json", eps}, json},
        {{"info", "--json=false", eps}, text},
        {{"--filters", EPS_FILTER_DIR, "info", eps}, text},
        {{"--filters=" EPS_FILTER_DIR, "info", eps}, text},
        {{"info", eps, "--filters", EPS_FILTER_DIR}, text},
        {{"info", "--filters=" EPS_FILTER_DIR, eps}, text},
        // The command's own --filters over the tool's, the last of a repeated one over the rest.
        {{"--filters", "/nonexistent", "info", "--filters", EPS_FILTER_DIR, eps}, text},
        {{"info", "--filters", "/nonexistent", eps, "--filters", EPS_FILTER_DIR}, text},
        {{"info", "--skip-postscript", eps}, text},
        // After --, what looks like an option is an operand.
        {{"info", "--", dir.path("-dash.eps")}, dir.path("-dash.eps") + ": RC_OK"},
        {{"info", "--json", "--", dir.path("-dash.eps")}, "{\"file\": \""},
    };
    for (const auto& c : cases) {
        std::string line;
        // The joined arguments serve twice: as the label of a failing case and as the text
        // searched for --filters below.
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // Where --filters is given, the environment names a directory that would fail.
        const bool filters = line.find("--filters") != std::string::npos;
        // The search finds both --filters DIR and --filters=DIR. The other cases pass nullptr,
        // which removes the variable, so a value set in the developer's shell cannot change their
        // result.
        const ToolRun run = runTool(c.args, filters ? "/nonexistent" : nullptr);
        EXPECT_EQ(run.status, 0) << run.err;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix; anything else gives npos.
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // One option stands between the two operands and another after them. Reading back a picture 7
    // pixels wide, the width of the fixture's image, shows that the operands were still taken as
    // input and output in that order.
    const ToolRun load = runTool(
        {"load", eps, "--skip-postscript", dir.path("out.png"), "--filters", EPS_FILTER_DIR});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(readPng(dir.path("out.png")).width, 7);
}

TEST_F(CommandLine, WrongCommandLinesNameTheCauseThenTheUsage) {
    struct {
        std::vector<std::string> args;
        std::string message; // the first line, after "epsfilter: "
        std::string usage;   // whose usage follows: "" for the tool's
    } cases[] = {
        {{}, "no command given (the commands are save, info, load, help)", ""},
        {{"convert", "a", "b"},
         "unknown command 'convert' (the commands are save, info, load, help)",
         ""},
        {{"--bogus", "info", eps}, "unknown option --bogus", ""},
        {{"--json", "info", eps}, "--json is an option of info: give it after the command", ""},
        {{"info", "--bogus", eps}, "unknown option --bogus", "info"},
        {{"info", "-q", eps}, "-q is not an option of info (save takes it)", "info"},
        {{"info", eps, "--filters"}, "--filters needs a value (DIR)", "info"},
        {{"--filters"}, "--filters needs a value (DIR)", ""},
        {{"info", "--version"},
         "--version is not an option of info (give it before the command)",
         "info"},
        {{"load", "--json", eps, dir.path("x.png")},
         "--json is not an option of load (info takes it)",
         "load"},
        {{"save", "--skip-postscript", dir.path("in.pgm"), dir.path("x.eps")},
         "--skip-postscript is not an option of save (info takes it)",
         "save"},
        {{"load", "--png-level", "best", eps, dir.path("x.png")},
         "--png-level: best not in {fast,small}",
         "load"},
        {{"save", "--png-level=small", dir.path("in.pgm"), dir.path("x.eps")},
         "--png-level is not an option of save (load takes it)",
         "save"},
        {{"info"}, "info takes one or more files (got none)", "info"},
        {{"save", dir.path("in.pgm")},
         "save takes an input image and an output file, IN OUT.eps, or IN... -o DIR (got 1 file)",
         "save"},
        {{"load", eps, dir.path("x.png"), dir.path("y.png")},
         "load takes a file and an output image, FILE OUT.png, or FILE... -o DIR (got 3 files)",
         "load"},
        {{"load", eps, dir.path("x.gif")},
         dir.path("x.gif") + ": unknown output type: name it .png, .pgm, .ppm, .pnm, .pam, .tif "
                             "or .tiff, or give --to TYPE",
         "load"},
        {{"load", eps, "/tmp"},
         "/tmp: is a directory: name the file to write, or give -o DIR to write each input into it",
         "load"},
        {{"save", dir.path("in.pgm"), "/tmp"},
         "/tmp: is a directory: name the file to write, or give -o DIR to write each input into it",
         "save"},
        {{"load", eps, dir.path("x.png"), "--to", "gif"},
         "--to: gif not in {png,pgm,ppm,pnm,pam,tif,tiff}",
         "load"},
        {{"load", eps, dir.path("x.png"), "--to"},
         "--to needs a value (TYPE:{png,pgm,ppm,pnm,pam,tif,tiff})",
         "load"},
        {{"load", eps, dir.path("x.png"), "-j", "2"},
         "-j works with -o DIR: it sets how many files are converted at once",
         "load"},
        {{"load", eps, dir.path("x.png"), "--quiet"},
         "-q works with -o DIR: it drops the batch's progress line and summary",
         "load"},
        {{"load", eps, "-o", "-"},
         "-o takes a directory: - (standard output) cannot hold an output for each file",
         "load"},
        {{"save", "-o", dir.path("out")},
         "save -o DIR takes one or more input images (got none)",
         "save"},
        {{"load", eps, "-o", dir.path("out"), "-j", "0"},
         "--jobs: 0 is not a whole number from 1 to 256",
         "load"},
        {{"load", eps, "-", "-o", dir.path("out")},
         "-: standard input cannot be one of the files of -o DIR",
         "load"},
        // Another command's name among the operands is an operand.
        {{"load", eps, "info", dir.path("x.png")},
         "load takes a file and an output image, FILE OUT.png, or FILE... -o DIR (got 3 files)",
         "load"},
        {{"help", "bogus"},
         "unknown command 'bogus' (the commands are save, info, load, help)",
         "help"},
        {{"help", "save", "load"}, "unexpected argument 'load'", "help"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const size_t end = run.err.find('\n');
        EXPECT_EQ(run.err.substr(0, end), "epsfilter: " + c.message);
        const std::string usage = "usage: epsfilter " + (c.usage.empty() ? "" : c.usage + " ");
        EXPECT_EQ(run.err.compare(end + 1, usage.size(), usage), 0) << run.err;
        EXPECT_EQ(dir.entries(), inputs) << "something was written";
    }
}

// The options listed are ones that must appear; further options in the help do not fail the test.
TEST_F(CommandLine, EachCommandHasItsOwnHelp) {
    struct {
        std::string command;
        std::vector<std::string> options;
    } cases[] = {
        {"save", {"--filters DIR", "--force-name"}},
        {"info", {"--filters DIR", "--json", "--skip-postscript"}},
        {"load",
         {"--filters DIR", "--skip-postscript", "--png-level LEVEL",
          "--to TYPE:{png,pgm,ppm,pnm,pam,tif,tiff}"}},
        {"help", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun help = runTool({c.command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("usage: epsfilter " + c.command + " ", 0), 0u) << help.out;
        for (const std::string& option : c.options)
            EXPECT_NE(help.out.find("  " + option), std::string::npos) << help.out;
        // The short flag and the help command must give the same text as --help, so the content
        // checks above cover all three.
        EXPECT_EQ(runTool({c.command, "-h"}).out, help.out);
        EXPECT_EQ(runTool({"help", c.command}).out, help.out);
    }
    const ToolRun overview = runTool({"--help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_EQ(overview.out.rfind("usage: epsfilter [--filters DIR] COMMAND", 0), 0u);
    // The newline and two spaces before the name, and the space after it, match an entry in the
    // command list and not a mention of the word in running text.
    for (const char* command : {"save", "info", "load", "help"})
        EXPECT_NE(overview.out.find(std::string("\n  ") + command + " "), std::string::npos);
    EXPECT_NE(overview.out.find("Exit status: 0 done, 1 a file failed, 2 a wrong command line"),
              std::string::npos);
    EXPECT_EQ(runTool({"help"}).out, overview.out);
}

// The tool's help is the source of the names, so a new long option fails here until the manual
// page has it.
TEST_F(CommandLine, TheManPageNamesEveryOptionOfEveryCommand) {
    const std::string page = readBytes(EPS_SOURCE_DIR "/doc/epsfilter.1.scd");
    for (const char* command : {"save", "info", "load"}) {
        std::istringstream help(runTool({"help", command}).out);
        std::string line;
        int options = 0;
        while (std::getline(help, line)) {
            // Option entries are indented by exactly two spaces; headings and more deeply indented
            // text are passed over.
            if (line.rfind("  -", 0) != 0)
                continue;
            // "  -o,--output-dir DIR   ...": each long name, as the page sets it in bold.
            std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
            // For "  -o,--output-dir DIR" the text cut out above is "-o,--output-dir", which
            // splits into -o and --output-dir; only the second is looked up.
            for (std::string name; std::getline(names, name, ',');) {
                if (name.rfind("--", 0) == 0 && name != "--help") {
                    ++options;
                    // The asterisks on both sides make the whole name match, so a longer option
                    // that begins with the same letters does not count.
                    EXPECT_NE(page.find("*" + name + "*"), std::string::npos)
                        << command << " " << name;
                }
            }
        }
        // Guards against passing by finding nothing: if the help's layout changed and no line were
        // recognized, the lookups above would never run.
        EXPECT_GT(options, 2) << command;
    }
}

// Returns the command's standard output without its trailing newlines, as shell substitution does.
// The exit status is not looked at: a command that prints nothing gives an empty string.
std::string commandOutput(const char* command) {
    // The pointer closes the pipe on return; when popen fails it holds null, the loop is skipped
    // and pclose is not called.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command, "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        out += buffer;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(CommandLine, VersionNamesTheLibrariesBuiltWith) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.status, 0);
    // libtiff's own text: "LIBTIFF, Version 4.5.0\n...".
    std::string tiff = TIFFGetVersion();
    // Skips the 8 characters of "Version ", leaving "4.5.0\n..." in the example; the next line
    // cuts at the first newline or space, leaving "4.5.0".
    tiff = tiff.substr(tiff.find("Version ") + 8);
    tiff = tiff.substr(0, tiff.find_first_of("\n "));
    const std::string gs = commandOutput("gs --version");
    const std::string wmf = commandOutput("pkg-config --modversion libwmf");
    // The whole output is compared, so gs and pkg-config must be on the PATH and report the
    // versions the tool was built with. EPS_PROJECT_VERSION has to be a string literal, as it is
    // joined to its neighbours by the compiler.
    EXPECT_EQ(run.out, "epsfilter " EPS_PROJECT_VERSION "\nbuilt with Ghostscript " + gs +
                           ", libtiff " + tiff + ", libwmf " + wmf + ", libpng " +
                           png_get_libpng_ver(nullptr) + "\n");
}

} // namespace
} // namespace clitest
