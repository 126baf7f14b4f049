// epsfilter: save images as EPS, and probe and load files through the kernel's filter chain.
#include "cli/command_line.h"
#include "cli/run_cleanup.h"

int main(int argc, char** argv) {
    installCleanupHandlers();
    return runCommandLine(argc, argv);
}
