// What bounds the rendering process: its memory, its environment (nothing of the caller's
// reaches the interpreter), and how its end is reported when it is killed or crashes.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/filters_postscript/ps_sibling_fixture.h"

namespace siblingtest {
namespace {

// The 93-byte program that takes the interpreter to 6 GB in 16 s when nothing bounds it.
const char kMemoryBomb[] = "%!PS\n[ { 16777215 array } loop ]\n";

// Under AddressSanitizer an allocation that the bound refuses aborts the process instead of
// returning null: the bound holds, and the end is reported as a crash.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocationFailureAborts = true;
#else
constexpr bool kAllocationFailureAborts = false;
#endif

TEST_F(PostScriptSiblingTest, StopsAProgramAtItsMemoryBound) {
    const std::string path = writeProgram("bomb.ps", kMemoryBomb);
    LoadOptions options{};
    options.memoryLimitMiB = 256;
    LoadControls controls;
    controls.options = &options;
    const HeldResources before = heldResources();
    LoadResult loaded = loadFile(module_, path, controls);
    char note[KERNEL_NOTE_CHARS];
    if (kAllocationFailureAborts) {
        EXPECT_EQ(loaded.result, RC_FAILURE);
        EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_CHILD_ENDED);
    } else {
        EXPECT_EQ(loaded.result, RC_NO_MEMORY);
        EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_MEMORY_BOUND);
        EXPECT_STREQ(note, "the interpreter needs more than its memory bound of 256 MiB");
    }
    EXPECT_TRUE(loaded.flags.empty());
    EXPECT_EQ(heldResources(), before);
    // The smallest bound allowed still renders an ordinary page (the sanitizer's own
    // bookkeeping takes more than that).
    if (!kAllocationFailureAborts) {
        options.memoryLimitMiB = LOADOPT_MIN_MEMORY_MIB;
        LoadResult ordinary = loadFile(module_, corpusFile("zero_bb.eps"), controls);
        EXPECT_EQ(ordinary.result, RC_OK);
    }
}

// GS_LIB pointing at a start-up file that breaks the gs command, GS_OPTIONS turning safe mode
// off, and the font paths: none of them reaches the interpreter, whose page stays the page of
// the gs command run without them.
TEST_F(PostScriptSiblingTest, KeepsTheCallersEnvironmentFromTheInterpreter) {
    const std::string library = dir_.path("gslib");
    std::filesystem::create_directory(library);
    writeBytes(library + "/gs_init.ps", "(broken start-up file) print flush 1 .quit\n");
    const std::string path = corpusFile("non_zero_bb.eps");
    EXPECT_NE(runCommand("GS_LIB=" + library +
                         " gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw "
                         "-o /dev/null " +
                         path + " >/dev/null 2>&1"),
              0);
    const struct {
        const char* name;
        std::string value;
    } variables[] = {{"GS_LIB", library},
                     {"GS_OPTIONS", "-dNOSAFER"},
                     {"GS_FONTPATH", library},
                     {"GS_RESOURCE_DIR", library},
                     {"FONTCONFIG_PATH", library}};
    for (const auto& variable : variables)
        setenv(variable.name, variable.value.c_str(), 1);
    PageImage expected;
    for (const auto& variable : variables)
        unsetenv(variable.name);
    ASSERT_TRUE(renderWithGs(path, {}, dir_.path("gs.ppm"), &expected));
    for (const auto& variable : variables)
        setenv(variable.name, variable.value.c_str(), 1);
    LoadResult loaded = loadFile(module_, path);
    for (const auto& variable : variables)
        unsetenv(variable.name);
    ASSERT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(pageDifference(bitmapPage(loaded.bitmap), expected), "");
}

// The children of this process, from /proc.
std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child)
            children.push_back(child);
    }
    return children;
}

// A child that ends by a signal it did not expect, a crash or a kill from outside (as the
// system's out-of-memory killer would), is reported with the signal.
TEST_F(PostScriptSiblingTest, SaysHowAChildThatSentNoResultEnded) {
    const std::string path = writeProgram("endless.ps", "%!PS\n{} loop\n");
    const struct {
        int signal;
        const char* note;
    } cases[] = {
        {SIGSEGV, "the PostScript interpreter's process crashed (signal 11, SIGSEGV: "
                  "Segmentation fault)"},
        {SIGKILL, "the PostScript interpreter's process was killed (signal 9, SIGKILL: Killed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        std::atomic<bool> sent{false};
        std::thread killer([&] {
            for (int tries = 0; tries < 400 && !sent; ++tries) {
                usleep(25000);
                for (const pid_t child : childProcesses()) {
                    kill(child, c.signal);
                    sent = true;
                }
            }
        });
        LoadResult loaded = loadWith(path, optionWith(&LoadOptions::timeoutSeconds, 20));
        killer.join();
        ASSERT_TRUE(sent);
        EXPECT_EQ(loaded.result, RC_FAILURE);
        char note[KERNEL_NOTE_CHARS];
        EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_CHILD_ENDED);
        EXPECT_STREQ(note, c.note);
        EXPECT_TRUE(noChildLeft());
    }
}

} // namespace
} // namespace siblingtest
