// An input made into a file that the filters can open by name and read more than once: a
// regular file stands for itself; standard input ("-"), a pipe, a FIFO or a character device is
// read to its end into a file in the run's temporary directory first (a DOS EPS file needs
// seeking); a directory is refused. Nothing waits forever: a stream that gives nothing for
// the wait's bound ends the wait with a reason, a FIFO without a writer among them.
#pragma once

#include <cstdint>
#include <string>

// The bound of each wait for a stream: --timeout where a command has it, else the default time
// bound of the load options.
inline constexpr int kInputWaitSeconds = 30;
inline int inputWaitSeconds(int32_t timeoutOption) {
    return timeoutOption > 0 ? timeoutOption : kInputWaitSeconds;
}

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // False with the reason (for the line "epsfilter: OPERAND: reason") when the input cannot
    // be had. A name that does not exist or cannot be read is handed on as it is, for the
    // reader to say why.
    bool open(const std::string& operand, int waitSeconds, std::string* error);
    // What to open.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string copy_; // the file the stream was read into, removed at the end
};
