// fltInfo on arbitrary file contents. The result must be one the probe documents (for a
// binary file, the one a model of the probe's choice gives, the sibling doubles accepting
// every section), the record changed only where the probe may change it, and the kernel left
// as it was found: no block or handle held, the file operations restored, no temporary file.
#include "eps/filter/entry_points.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/probe_checks.h"
#include "fuzz/sibling_doubles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::privateTemporaryDirectory();
    fuzz::attachModuleWithDoubles();
    doubleControlReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file("eps-info");
    file.assign(data, size);
    const fuzz::KernelState before = fuzz::captureKernel();

    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);
    const FileInfoRecord untouched = fuzz::patternedRecord();
    FileInfoRecord info = untouched;
    FilterInfoParams params{handle, &info, nullptr};
    fuzz::BinaryHeader header{};
    const bool binary = fuzz::readBinaryHeader(data, size, &header);
    fuzz::BinaryProbeModel model;
    if (binary)
        model = fuzz::modelBinaryProbe(data, size, false);
    fuzz::clearDoubleRecords();
    const int32_t result = fltInfo(&params);
    (void)kernelClose(handle);

    fuzz::requireKernelUnchanged(before);
    fuzz::requireProbeOutcome(result, data, size, untouched, info, false);
    if (binary && model.known) {
        FUZZ_REQUIRE(result == model.result);
        if (result == RC_OK)
            FUZZ_REQUIRE(info.format == model.format);
        fuzz::requireDoublesAsked(model, params);
    }
    return 0;
}
