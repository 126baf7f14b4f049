// The loader's load and unload hooks stand in for the platform's module entry calls.
#include "eps/filter/entry_points.h"
#include "platform/windows_api.h"

namespace {

__attribute__((constructor)) void attachModule() {
    DllMain(platformModuleOf(reinterpret_cast<void*>(&attachModule)), 1, nullptr);
}

__attribute__((destructor)) void detachModule() {
    DllMain(platformModuleOf(reinterpret_cast<void*>(&attachModule)), 0, nullptr);
}

} // namespace
