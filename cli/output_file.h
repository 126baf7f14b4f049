// An output file written under a temporary name beside its final name and renamed into place
// only when complete, so that a failed run leaves no partial file behind.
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

    // Creates the temporary file. False with the reason in error() when the output cannot be
    // written (directory not writable, or an existing final file that is not writable).
    bool open(const std::string& path);
    std::FILE* stream() const { return stream_; }
    // Flushes, closes and renames into place. False with the reason in error().
    bool commit();
    const std::string& error() const { return error_; }

  private:
    void discard();
    bool openInPlace();

    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    std::string error_;
};
