// cairo and pixman keep process-wide data that they never give back: pixman its table of
// implementations, made when it is loaded, and cairo its caches and free lists, made as it
// draws. Unloading the two with this module would lose that memory on every unload (and a
// host may load and unload filters many times), so the first load of the module keeps them
// loaded for the rest of the process: their data then serves every later load.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void keepDrawingLibrariesLoaded() {
    // Both are loaded already, as this module's dependencies; RTLD_NOLOAD only marks them.
    static const char* const kLibraries[] = {"libcairo.so.2", "libpixman-1.so.0"};
    for (const char* library : kLibraries)
        (void)dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace
