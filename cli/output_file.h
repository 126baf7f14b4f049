// An output that replaces what stood under its name only when it is complete: written into a
// temporary file beside the file it replaces, which then takes that file's place in one step,
// so that a failed or interrupted run leaves the old file untouched and no partial file.
//
// - A missing or regular file: the temporary file is unnamed while it is written where the file
//   system allows (O_TMPFILE), else a short name (".epsfilter-XXXXXX", which fits wherever the
//   output's name does); an existing file's permission bits (and owner, where allowed) are
//   kept. A symbolic link is followed: the file it points to is replaced and the link stays.
// - A device, FIFO or socket: written as it stands (nothing can stand in for it).
// - "-": standard output, through a temporary file in the run directory copied out at the end,
//   so that a failed run writes nothing and writers that seek work on a pipe too.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit succeeded.
    ~OutputFile();

    // Prepares the output. False with the reason in error() when it cannot be written: a
    // directory, an existing file that is not writable, a directory where no temporary file
    // can be made.
    bool open(const std::string& path);
    // The name to write under, for writers that open the file themselves (the EPS writers):
    // the temporary file, or the device itself.
    const std::string& writingName() const { return writing_; }
    // The file as a stream, for writers that take one, opened on the first call; null with
    // error() set when it cannot be had.
    std::FILE* stream() const;
    // Closes the stream, if any, and puts the file in place. False with the reason in error().
    bool commit();
    const std::string& error() const { return error_; }

  private:
    bool openTemporary(const std::string& directory);
    bool fail(const std::string& what, int error);
    bool place();
    void discard();

    std::string target_;    // the file replaced at the end; empty for a device or "-"
    std::string writing_;   // what is written
    std::string temporary_; // the temporary file's name in the target's directory, once named
    int fd_ = -1;           // the temporary file, while unnamed (O_TMPFILE)
    int slot_ = -1;         // its entry in the run's cleanup table (cli/run_cleanup.h)
    bool toStandardOutput_ = false;
    bool existed_ = false; // target_ was a regular file: keep its mode and owner
    unsigned existingMode_ = 0;
    unsigned existingOwner_ = 0;
    unsigned existingGroup_ = 0;
    mutable std::FILE* stream_ = nullptr; // opened by stream() when asked for
    mutable std::string error_;
};
