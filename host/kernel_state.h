// State shared by the kernel stand-in's translation units: test counters and the trace hook.
#pragma once

#include "host/test_controls.h"

namespace obrilk {

struct TestState {
    int32_t failAllocationAt = 0; // countdown; the call that brings it to 0 fails
    int32_t shortReadAt = 0;
    int32_t shortWriteAt = 0;
    int32_t failOpenAt = 0;
    int32_t allocationCalls = 0;
    int32_t readCalls = 0;
    int32_t writeCalls = 0;
    int32_t openCalls = 0;
    int32_t liveAllocations = 0;
    int32_t openHandles = 0;
    KernelTraceHook trace = nullptr;
    uintptr_t traceData = 0;
};

TestState& testState();

// Counts one call down; true when this is the call that is to fail.
bool countdownHits(int32_t& countdown);

void trace(const char* operation, intptr_t value);

} // namespace obrilk
