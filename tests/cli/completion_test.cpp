// The bash completion (doc/epsfilter.bash) as bash runs it: the commands, each command's options
// from the tool's own help, and the values of every option that takes one of a set.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// What the completion offers for line (the cursor at its end), one word a line, sorted.
std::string completionsOf(const ScratchDir& dir, const std::string& line) {
    const std::string script = dir.path("complete.sh");
    writeBytes(script, std::string("source ") + kBashCompletion +
                           "\nsource " EPS_SOURCE_DIR "/doc/epsfilter.bash\n"
                           // The line as typed, with the tool's path for its first word.
                           "COMP_LINE=\"" EPS_BINARY_DIR "/bin/epsfilter ${1#epsfilter }\"\n"
                           "COMP_POINT=${#COMP_LINE}\n"
                           "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                           "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                           "_epsfilter\nprintf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    const std::string command = "bash " + script + " '" + line + "'";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        out += buffer;
    return out;
}

TEST(Completion, OffersTheCommandsTheOptionsAndTheValuesOfEachSet) {
    if (std::FILE* present = std::fopen(kBashCompletion, "r"))
        std::fclose(present);
    else
        GTEST_SKIP() << kBashCompletion << " is not installed (scripts/setup.sh installs it)";
    const struct {
        std::string line;
        std::string offered;
    } cases[] = {
        {"epsfilter ", "help\ninfo\nload\nsave\n"},
        {"epsfilter info --no-p", "--no-postscript\n"},
        {"epsfilter load --to ", "pam\npgm\npng\npnm\nppm\ntif\ntiff\n"},
        {"epsfilter load --png-level ", "fast\nsmall\n"},
        {"epsfilter save --preview ", "tiff\n"},
        {"epsfilter save --preview-compression ", "none\npackbits\n"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(completionsOf(dir, c.line), c.offered);
    }
}

} // namespace
} // namespace clitest
