// Threads that take no signal: started with every signal blocked, so that a signal meant for
// the process (the tool's cleanup on SIGINT, SIGTERM, SIGHUP) is handled by a thread that was
// there before, where the tables its handler reads are kept. Header-only, for the kernel
// library and the tool's codecs alike.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace obrilk {

// As std::thread(start): throws std::system_error when no thread can be had. The caller's own
// signal mask is as it was either way.
template <typename Start> std::thread quietThread(Start&& start) {
    struct Blocked {
        sigset_t before;
        Blocked() {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &before);
        }
        ~Blocked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    } blocked;
    return std::thread(std::forward<Start>(start));
}

} // namespace obrilk
