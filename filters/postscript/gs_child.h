// The child side of a rasterisation: libgs in safe mode, fed the program text through the
// string API, the first page written to the page file.
#pragma once

#include <sys/types.h>

#include "filters/postscript/page_transfer.h"

// Never returns: writes one ChildReport to statusFd and ends the process with _exit. Cleans its
// environment and bounds its memory, starts the interpreter, then waits on readyFd for the
// text.
[[noreturn]] void runGhostscriptChild(const RenderRequest& request, pid_t parent, int pageFd,
                                      int statusFd, int readyFd);
