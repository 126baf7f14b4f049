// epsfilter: save images as EPS, and probe and load files through the kernel's filter chain.
#include "cli/command_line.h"

int main(int argc, char** argv) {
    return runCommandLine(argc, argv);
}
