// The kernel's filter chain: loads the filter modules of a directory and hosts them.
#include "host/filter_chain.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/obrilk.h"

namespace {

// The order in which the modules are asked: the EPS module first, then the siblings.
constexpr const char* kModuleFiles[FILTER_CHAIN_SLOTS] = {
    "libepsfilter.so", // FILTER_CHAIN_EPS_SLOT
    "QUELLOR.DLL",     // FILTER_CHAIN_TIFF_SLOT
    "DRUMBEY.DLL",     // FILTER_CHAIN_WMF_SLOT
    "VANTRICE.DLL",    // FILTER_CHAIN_POSTSCRIPT_SLOT
};

void copyText(char* target, size_t capacity, const char* text) {
    std::snprintf(target, capacity, "%s", text != nullptr ? text : "");
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Notes whether the module file is there; a missing one gets its reason at once.
bool findSlot(FilterChainSlot& slot, const std::string& directory) {
    slot.present = isRegularFile(directory + "/" + slot.fileName) ? 1 : 0;
    if (slot.present != 1)
        copyText(slot.message, sizeof slot.message, "not in the filter directory");
    return slot.present == 1;
}

// Loads one present module file into its slot; a failure leaves the slot unloaded with the
// reason.
void openSlot(FilterChainSlot& slot, const std::string& directory) {
    const std::string path = directory + "/" + slot.fileName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        copyText(slot.message, sizeof slot.message, dlerror());
        return;
    }
    auto info = reinterpret_cast<FilterInfoEntry>(dlsym(module, "fltInfo"));
    if (info == nullptr) {
        copyText(slot.message, sizeof slot.message, "exports no fltInfo");
        dlclose(module);
        return;
    }
    slot.module = module;
    slot.info = info;
    slot.load = reinterpret_cast<FilterLoadEntry>(dlsym(module, "fltLoad"));
    slot.save = reinterpret_cast<FilterSaveEntry>(dlsym(module, "fltSave"));
}

// A sibling slot is loaded the first time the chain needs it: present, not loaded, and no reason
// noted yet.
void openSlotOnFirstUse(FilterChain* chain, int32_t index) {
    FilterChainSlot& slot = chain->slots[index];
    if (slot.present != 1 || slot.module != nullptr || slot.message[0] != 0)
        return;
    openSlot(slot, chain->directory);
}

} // namespace

extern "C" {

int32_t filterChainOpen(FilterChain* chain, const char* directory) {
    if (chain == nullptr)
        return RC_BAD_PARAMETER;
    std::memset(chain, 0, sizeof *chain);
    for (int32_t i = 0; i < FILTER_CHAIN_SLOTS; ++i)
        copyText(chain->slots[i].fileName, sizeof chain->slots[i].fileName, kModuleFiles[i]);
    if (directory == nullptr) {
        copyText(chain->slots[FILTER_CHAIN_EPS_SLOT].message, FILTER_CHAIN_MESSAGE_CHARS,
                 "no filter directory");
        return RC_BAD_PARAMETER;
    }
    // The EPS module comes first: without it the chain is of no use, and nothing else is loaded.
    FilterChainSlot& eps = chain->slots[FILTER_CHAIN_EPS_SLOT];
    if (findSlot(eps, directory))
        openSlot(eps, directory);
    if (eps.module == nullptr)
        return RC_OPEN_FAILED;
    // The siblings wait until a file the EPS module refuses needs them: saving and every file the
    // EPS module serves never load them, and loading the PostScript filter alone brings in
    // Ghostscript, some 20 ms of every run of the tool.
    // A directory too long to keep has its siblings loaded now.
    const bool kept = std::strlen(directory) < sizeof chain->directory;
    if (kept)
        copyText(chain->directory, sizeof chain->directory, directory);
    for (int32_t i = 1; i < FILTER_CHAIN_SLOTS; ++i) {
        if (findSlot(chain->slots[i], directory) && !kept)
            openSlot(chain->slots[i], directory);
    }
    return RC_OK;
}

void filterChainClose(FilterChain* chain) {
    if (chain == nullptr)
        return;
    // dlclose runs a module's unload hook; the EPS module frees the siblings it loaded there.
    for (int32_t i = FILTER_CHAIN_SLOTS - 1; i >= 0; --i) {
        if (chain->slots[i].module != nullptr)
            dlclose(chain->slots[i].module);
    }
    std::memset(chain, 0, sizeof *chain);
}

int32_t filterChainProbe(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                         FilterProbe* probe) {
    if (chain == nullptr || fileName == nullptr || probe == nullptr)
        return RC_BAD_PARAMETER;
    std::memset(probe, 0, sizeof *probe);
    probe->slot = -1;
    probe->result = RC_OPEN_FAILED;

    const KernelHandle handle = kernelOpen(fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return probe->result;
    for (int32_t i = 0; i < FILTER_CHAIN_SLOTS; ++i) {
        openSlotOnFirstUse(chain, i);
        FilterChainSlot& slot = chain->slots[i];
        if (slot.info == nullptr)
            continue;
        FileInfoRecord record{};
        FilterInfoParams params{handle, &record, loadOptions};
        (void)kernelSeek(handle, 0, KERNEL_SEEK_SET);
        const int32_t result = slot.info(&params);
        if (result == RC_OK) {
            probe->result = RC_OK;
            probe->slot = i;
            probe->fileInfo = record;
            break;
        }
        // When nobody accepts the file, the EPS module's answer is the one reported.
        if (i == FILTER_CHAIN_EPS_SLOT) {
            probe->result = result;
            probe->fileInfo = record;
        }
    }
    (void)kernelClose(handle);
    return probe->result;
}

int32_t filterChainLoad(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                        FilterProbe* probe, BitmapRecord* bitmap) {
    if (chain == nullptr || fileName == nullptr || probe == nullptr || bitmap == nullptr ||
        probe->result != RC_OK || probe->slot < 0 || probe->slot >= FILTER_CHAIN_SLOTS)
        return RC_BAD_PARAMETER;
    const FilterChainSlot& slot = chain->slots[probe->slot];
    if (slot.load == nullptr)
        return RC_BAD_PARAMETER;
    kernelResetBitmap(bitmap);
    bitmap->colorOrder = 0;
    FilterLoadParams params{};
    params.fileName = fileName;
    params.bitmap = bitmap;
    params.rowCallback = kernelStoreRow;
    params.userData = 0;
    params.bufferSize = FILTER_CHAIN_LOAD_BUFFER;
    params.fileInfo = &probe->fileInfo;
    params.loadOptions = loadOptions;
    const int32_t result = slot.load(&params);
    if (result != RC_OK)
        kernelFreeBitmap(bitmap);
    return result;
}

int32_t filterChainSave(FilterChain* chain, const char16_t* fileName, BitmapRecord* bitmap) {
    if (chain == nullptr || fileName == nullptr || bitmap == nullptr)
        return RC_BAD_PARAMETER;
    const FilterChainSlot& slot = chain->slots[FILTER_CHAIN_EPS_SLOT];
    if (slot.save == nullptr)
        return RC_BAD_PARAMETER;
    FilterSaveParams params;
    kernelInitGreySave(&params, fileName, bitmap);
    return slot.save(&params);
}

} // extern "C"
