// The exported entry points stay thin: each hands its block to the subsystem that owns it.
#include "eps/filter/entry_points.h"

#include "eps/load/load.h"
#include "eps/probe/probe.h"
#include "eps/save/writer.h"
#include "eps/siblings/registry.h"

extern "C" int32_t fltInfo(FilterInfoParams* params) {
    return probeEps(params);
}

extern "C" int32_t fltLoad(FilterLoadParams* params) {
    return loadEps(params);
}

extern "C" int32_t fltSave(FilterSaveParams* params) {
    return writeEps(params);
}

extern "C" int32_t DllMain(void* module, uint32_t reason, void* reserved) {
    return moduleEntry(module, reason, reserved);
}
