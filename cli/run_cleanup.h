// What the tool removes however it ends: the temporary files it is writing and its private
// temporary directory, at the normal end and when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends it.
// Such a signal ends the tool with status 128 + the signal's number; the PostScript child dies
// with the tool (it asks for that itself). SIGXFSZ is ignored, so that a write past the file
// size limit fails with EFBIG and the tool says so instead of dying without a word.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

// Installs the handlers; once, at the start, before any temporary file is made.
void installCleanupHandlers();

// Blocks the ending signals on the calling thread for the life of the object. The handlers read
// tables that the main thread changes with them blocked, so a thread started meanwhile, which
// keeps the mask, leaves every such signal to the main thread.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

// Each process looks after its own: a batch worker forked from the tool leaves its parent's
// files and children alone, and makes a run directory of its own.

// A file that a signal is to remove until it is forgotten; -1 when the table of them is full,
// and then it is not removed. At most a few at a time: the tool makes one output at a time.
int rememberTemporary(const std::string& path);
void forgetTemporary(int slot);

// A child process (a batch worker) that an ending signal is to end too, until forgotten.
void rememberChild(pid_t child);
void forgetChild(pid_t child);

// Removes this process's run directory now: for a process that ends with _exit (a worker).
void endRun();

// The run's own temporary directory, made on the first call (mode 0700, in $TMPDIR or /tmp),
// which TMPDIR names from then on, so that the EPS module's copy of a PostScript section lands
// in it too; it goes, with everything in it, when the tool ends. Empty, with the reason in
// *error, when it cannot be made.
std::string runDirectory(std::string* error);

// What to do when the run's temporary directory cannot be made or cannot take a file, for the
// system's error: a directory with room for a full file system, a higher limit for a file past
// the file size limit, else a directory the user can write to.
std::string temporaryDirectoryAdvice(int error);
