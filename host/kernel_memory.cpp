// Kernel memory and the test controls: every block and handle is counted, and the n-th
// allocation, read, write, open or write-back can be made to fail.
#include <cstdlib>

#include "host/kernel_state.h"

using obrilk::testState;

extern "C" {

// Refused calls are counted too. A negative size returns before the countdown, so it does not use
// up a pending failure. With failAllocationAt at 2, the first valid call lowers it to 1 and goes
// on, the second reaches 0 and returns null, and later ones are unaffected.
void* kernelAlloc(int32_t size) {
    auto& state = testState();
    ++state.allocationCalls;
    obrilk::trace("alloc", size);
    if (size < 0 || obrilk::countdownHits(state.failAllocationAt))
        return nullptr;
    // malloc(0) may return null, which a caller would take for failure, so an empty request gets
    // one byte.
    void* block = std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
    if (block != nullptr)
        ++state.liveAllocations;
    return block;
}

void kernelFree(void* block) {
    obrilk::trace("free", 0);
    if (block == nullptr)
        return;
    --testState().liveAllocations;
    std::free(block);
}

void kernelTestReset(void) {
    auto& state = testState();
    // Blocks and handles outlive a reset. If their counts went to zero here, a later kernelFree
    // would drive liveAllocations negative. Everything else is cleared, including pending
    // countdowns and the trace hook.
    const int32_t live = state.liveAllocations;
    const int32_t handles = state.openHandles;
    state = obrilk::TestState{};
    state.liveAllocations = live;
    state.openHandles = handles;
}

// Counted from now: 1 fails the next valid request, 0 or less disarms.
void kernelTestFailAllocation(int32_t n) {
    testState().failAllocationAt = n;
}
void kernelTestShortRead(int32_t n) {
    testState().shortReadAt = n;
}
void kernelTestShortWrite(int32_t n) {
    testState().shortWriteAt = n;
}
void kernelTestFailOpen(int32_t n) {
    testState().failOpenAt = n;
}
void kernelTestFailWriteBack(int32_t n) {
    testState().failWriteBackAt = n;
}

void kernelTestAskEveryModule(int32_t on) {
    testState().askEveryModule = on != 0;
}

int32_t kernelTestAllocationCalls(void) {
    return static_cast<int32_t>(testState().allocationCalls);
}
int32_t kernelTestReadCalls(void) {
    return static_cast<int32_t>(testState().readCalls);
}
int32_t kernelTestWriteCalls(void) {
    return static_cast<int32_t>(testState().writeCalls);
}
int32_t kernelTestOpenCalls(void) {
    return static_cast<int32_t>(testState().openCalls);
}
int32_t kernelTestWriteBackCalls(void) {
    return static_cast<int32_t>(testState().writeBackCalls);
}

int32_t kernelTestReadAheadChunks(void) {
    return static_cast<int32_t>(testState().readAheadChunks);
}
int32_t kernelTestLiveAllocations(void) {
    return testState().liveAllocations;
}
int32_t kernelTestOpenHandles(void) {
    return testState().openHandles;
}

void kernelTestSetTrace(KernelTraceHook hook, uintptr_t data) {
    // A null hook turns tracing off; data is handed back to the hook with each event.
    testState().trace = hook;
    testState().traceData = data;
}

} // extern "C"
