// The rendering process's own state, set before the interpreter starts: it dies with its
// parent, never touches the caller's terminal, sees none of the caller's environment, and has
// a bound on its memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the forked child its own: ends it with SIGKILL when the parent dies (and at once when
// the parent is gone already), puts every signal back to its default action (SIGPIPE and
// SIGXFSZ ignored, so that a write fails instead) and unblocks them, and points its standard
// streams at /dev/null.
void isolateChild(pid_t parent);

// Memory files (the program, the page) count against the process's file size limit as other
// files do, and growing one past it fails with EFBIG. The words for that: the size needed and
// the limit to raise.
std::string fileSizeLimitNote(size_t bytes);

// Replaces the environment by the little the interpreter is to see: nothing of the caller's, so
// no GS_LIB, GS_OPTIONS, GS_FONTPATH or other GS_* variable (GS_LIB could replace the start-up
// file, which runs before safe mode holds), no font or library paths, no home directory (the
// font configuration looks there), and a temporary directory that cannot hold files (the
// interpreter lets safe-mode programs read, write and delete anything in its own). False when the
// environment cannot be set.
bool cleanEnvironment();

// Limits the process's data (heap and private mappings) to what it holds now plus bytes, so an
// interpreter that allocates without end gets failed allocations, not the machine's memory. The
// page file, a shared mapping, is not counted: the page has its own bound. False when the limit
// cannot be set.
bool boundMemory(int64_t bytes);
