// The tool's command line: parses argv into one command's options and runs that command.
#pragma once

// The exit status: 0 done, 1 a file failed, 2 a wrong command line (cli/tool.h).
int runCommandLine(int argc, char** argv);
