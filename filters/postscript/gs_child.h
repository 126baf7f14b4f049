// The child side of a rasterisation: libgs in safe mode on the display device, fed the
// program text through the string API, the first page written to the page file.
#pragma once

#include <sys/types.h>

#include "filters/postscript/page_transfer.h"

// Never returns: writes one result code to statusFd and ends the process with _exit. Starts
// the interpreter first, then waits on readyFd for the text.
[[noreturn]] void runGhostscriptChild(const RenderRequest& request, pid_t parent, int pageFd,
                                      int statusFd, int readyFd);
