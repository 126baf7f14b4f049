// State shared by the kernel stand-in's translation units: test counters and the trace hook.
#pragma once

#include "host/test_controls.h"

namespace obrilk {

struct TestState {
    int32_t failAllocationAt = 0; // countdown; the call that brings it to 0 fails
    int32_t shortReadAt = 0;
    int32_t shortWriteAt = 0;
    int32_t failOpenAt = 0;
    int32_t failWriteBackAt = 0;
    bool askEveryModule = false;
    // Counted on every call, so they wrap in a long-lived process; unsigned, they wrap
    // harmlessly.
    uint32_t allocationCalls = 0;
    uint32_t readCalls = 0;
    uint32_t writeCalls = 0;
    uint32_t openCalls = 0;
    uint32_t writeBackCalls = 0;
    uint32_t readAheadChunks = 0; // by the reading thread, not the one reading ahead
    int32_t liveAllocations = 0;
    int32_t openHandles = 0;
    KernelTraceHook trace = nullptr;
    uintptr_t traceData = 0;
};

// The library's one test state. It is constant-initialised and reached inline, because every
// kernel call, the statement reader's one-byte reads among them, passes through it.
inline TestState gTestState;

inline TestState& testState() {
    return gTestState;
}

// Counts one call down; true when this is the call that is to fail.
inline bool countdownHits(int32_t& countdown) {
    if (countdown <= 0)
        return false;
    return --countdown == 0;
}

inline void trace(const char* operation, intptr_t value) {
    if (gTestState.trace != nullptr)
        gTestState.trace(operation, value, gTestState.traceData);
}

} // namespace obrilk
