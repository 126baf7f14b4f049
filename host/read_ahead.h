// Read-ahead for kernel files read from start to end: while the caller works through one chunk
// of a large file, a thread of the file's own reads the ones after it. Copying a file out of
// the page cache is about a third of a whole load of a large raster EPS (73 MB: 15 ms of 40);
// done beside the decoding, it leaves the caller a copy from memory that is already in the
// cache.
//
// It begins only once a file of some size has been read in sequence for a while, in reads the
// caller allows to start it, so that probes and small files never start a thread, and it steps
// aside at the first read elsewhere. Only regular files opened for reading alone use it: nothing
// else writes the bytes it keeps.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace obrilk {

class ReadAhead {
  public:
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Waits for a read in flight and ends the thread.
    ~ReadAhead();

    // Serves a read of count bytes at offset of fd: true when it did, with *got the bytes that
    // arrived (fewer at the end of the file, or before a chunk the thread could not read);
    // false when the caller is to read them itself, as it does after a read ahead failed, so
    // that the failure is reported, with its reason, where it always was. Only a read that
    // may start the thread (start) does, once enough has been read in sequence.
    bool take(int fd, uint8_t* out, int64_t count, int64_t offset, int64_t* got, bool start);

  private:
    struct Chunk {
        int64_t offset = -1; // -1: holds nothing
        int64_t length = 0;
        int error = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    // Chunks in a ring: the caller reads current_; the thread fills the others in file order.
    static constexpr int kChunks = 4;

    enum class Step { Chunk, End, Failed };

    void follow(int64_t offset, int64_t count);
    void begin(int fd, int64_t from);
    // Makes the chunk after the caller's current, waiting for it: Chunk, or End when the thread
    // has found the end of the file before it, or Failed when its read failed.
    Step advance();
    void stop();
    void work();

    // Sequence detection while no thread runs.
    int64_t expected_ = -1;
    int64_t inSequence_ = 0;
    bool disabled_ = false; // the memory or the thread could not be had

    std::array<Chunk, kChunks> ring_;
    int current_ = 0; // the caller's chunk
    bool running_ = false;
    int fd_ = -1;
    // Under lock_: chunks after current_ the thread has filled, and where it reads next.
    int filled_ = 0;
    int64_t nextOffset_ = 0;
    bool finished_ = false; // the thread has read a short chunk or failed: nothing comes after
    bool ending_ = false;
    bool callerWaits_ = false;
    bool threadWaits_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread worker_;
};

} // namespace obrilk
