// The kernel's filter chain: loads the filter modules of a directory and hosts them.
#include "host/filter_chain.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/dos_eps_sections.h"
#include "host/failure_note.h"
#include "host/kernel_state.h"
#include "host/load_options.h"
#include "host/obrilk.h"

namespace {

// The EPS module: the chain's first row, loaded at once, and the one that saves.
constexpr int32_t kEpsPlace = 0;
// The read buffer size handed to fltLoad.
constexpr int32_t kLoadBufferBytes = 64 * 1024;

struct ChainModule {
    int32_t state = FILTER_MODULE_MISSING;
    void* handle = nullptr; // dlopen handle while loaded
    FilterInfoEntry info = nullptr;
    FilterLoadEntry load = nullptr; // may be null in a loaded module
    FilterSaveEntry save = nullptr; // may be null in a loaded module
    std::string message;            // why the module is not loaded
};

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Which section of a DOS EPS file each of the EPS module's format codes stands for.
int32_t sectionOfEpsFormat(int32_t format) {
    switch (format) {
    case FMT_EPS_POSTSCRIPT:
        return DOS_EPS_POSTSCRIPT;
    case FMT_EPS_TIFF_PREVIEW:
        return DOS_EPS_TIFF_PREVIEW;
    case FMT_EPS_WMF_PREVIEW:
        return DOS_EPS_WMF_PREVIEW;
    default:
        return DOS_EPS_NO_SECTION;
    }
}

// The options as the modules get them: the caller's record, or, when PostScript is kept out, a
// copy that also has the EPS module load a DOS EPS file through its preview.
class ModuleOptions {
  public:
    // RC_OK, or RC_BAD_PARAMETER for options that kernelCheckLoadOptions refuses.
    [[nodiscard]] int32_t take(LoadOptions* given) {
        given_ = given;
        if (kernelCheckLoadOptions(given, &settings_) != RC_OK)
            return RC_BAD_PARAMETER;
        if (neverRender()) {
            kernelInitLoadOptions(&copy_);
            if (given != nullptr)
                std::memcpy(&copy_, given,
                            given->recordSize == 0 ? sizeof *given : given->recordSize);
            copy_.recordSize = sizeof copy_;
            copy_.flags |= LOADOPT_SKIP_POSTSCRIPT;
        }
        return RC_OK;
    }
    [[nodiscard]] LoadOptions* forModules() { return neverRender() ? &copy_ : given_; }
    [[nodiscard]] bool neverRender() const {
        return (settings_.chainFlags & LOADOPT_CHAIN_NO_POSTSCRIPT) != 0;
    }
    [[nodiscard]] bool renderFirst() const {
        return (settings_.chainFlags & LOADOPT_CHAIN_FORCE_POSTSCRIPT) != 0;
    }

  private:
    LoadOptions* given_ = nullptr;
    LoadOptions copy_{};
    LoadSettings settings_{};
};

bool rendered(int32_t place) {
    return filterModuleRow(place)->path == FILTER_PATH_RENDERED;
}

// Calls ask(place) for each place in the order the modules are asked, the table's or with the
// renderers first, until it answers true.
template <typename Ask> void inAskingOrder(bool renderFirst, Ask ask) {
    for (int32_t pass = renderFirst ? 0 : 1; pass < 2; ++pass) {
        for (int32_t place = 0; place < filterModuleCount(); ++place) {
            if ((!renderFirst || rendered(place) == (pass == 0)) && ask(place))
                return;
        }
    }
}

// Whether only a renderer could read the open file: a PostScript program, as the PostScript
// filter asks first, or a DOS EPS file whose PostScript section the EPS module would offer.
bool needsRendering(KernelHandle handle) {
    char start[4];
    if (kernelSeek(handle, 0, KERNEL_SEEK_SET) == 0 && kernelRead(handle, start, 4) == 4 &&
        std::memcmp(start, "%!PS", 4) == 0)
        return true;
    DosEpsSections sections;
    return kernelReadDosEpsSections(handle, &sections) == RC_OK && sections.postScriptUsable == 1;
}

int32_t firstRenderer() {
    for (int32_t place = 0; place < filterModuleCount(); ++place) {
        if (rendered(place))
            return place;
    }
    return -1;
}

// The module that reads the pixels of what place accepted, and how.
void notePath(FilterProbe* probe) {
    probe->reader = probe->module;
    probe->path = filterModuleRow(probe->module)->path;
    if (probe->module != kEpsPlace)
        return;
    const int32_t section = sectionOfEpsFormat(probe->fileInfo.format);
    if (section == DOS_EPS_NO_SECTION)
        return;
    probe->reader = filterModuleForSection(section);
    const FilterModuleRow* reader = filterModuleRow(probe->reader);
    probe->path = reader != nullptr && reader->path == FILTER_PATH_RENDERED ? FILTER_PATH_RENDERED
                                                                            : FILTER_PATH_PREVIEW;
}

} // namespace

struct FilterChain {
    std::string directory;
    std::vector<ChainModule> modules; // one per row of the table, in its order

    std::string pathOf(int32_t place) const {
        return directory + "/" + filterModuleRow(place)->fileName;
    }

    // Loads one present module; a failure leaves it unloaded with the reason.
    void load(int32_t place) noexcept {
        ChainModule& module = modules[place];
        try {
            loadOrThrow(place, module);
        } catch (const std::bad_alloc&) {
            module.message.clear(); // no memory for a reason either
            module.state = FILTER_MODULE_FAILED;
        }
    }

    void loadOrThrow(int32_t place, ChainModule& module) {
        void* handle = dlopen(pathOf(place).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            module.message = reason != nullptr ? reason : "cannot be loaded";
            module.state = FILTER_MODULE_FAILED;
            return;
        }
        auto info = reinterpret_cast<FilterInfoEntry>(dlsym(handle, "fltInfo"));
        if (info == nullptr) {
            dlclose(handle);
            module.state = FILTER_MODULE_FAILED;
            module.message = "exports no fltInfo";
            return;
        }
        module.handle = handle;
        module.info = info;
        module.load = reinterpret_cast<FilterLoadEntry>(dlsym(handle, "fltLoad"));
        module.save = reinterpret_cast<FilterSaveEntry>(dlsym(handle, "fltSave"));
        module.state = FILTER_MODULE_LOADED;
    }
};

extern "C" {

int32_t filterChainOpen(FilterChain** chain, const char* directory) {
    if (chain == nullptr)
        return RC_BAD_PARAMETER;
    *chain = nullptr;
    if (directory == nullptr)
        return RC_BAD_PARAMETER;
    try {
        auto made = std::make_unique<FilterChain>();
        made->directory = directory;
        made->modules.resize(static_cast<size_t>(filterModuleCount()));
        for (int32_t place = 0; place < filterModuleCount(); ++place) {
            ChainModule& module = made->modules[place];
            if (isRegularFile(made->pathOf(place)))
                module.state = FILTER_MODULE_WAITING;
            else
                module.message = "not in the filter directory";
        }
        *chain = made.release();
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    }
    // The EPS module comes first: without it the chain is of no use, and nothing else is
    // loaded. The others wait until a file the modules before them refuse needs them: saving
    // and every file the EPS module serves never load them, and loading the PostScript filter
    // alone brings in Ghostscript, some 20 ms of every run of the tool.
    FilterChain& made = **chain;
    if (made.modules[kEpsPlace].state == FILTER_MODULE_WAITING)
        made.load(kEpsPlace);
    return made.modules[kEpsPlace].state == FILTER_MODULE_LOADED ? RC_OK : RC_OPEN_FAILED;
}

void filterChainClose(FilterChain* chain) {
    if (chain == nullptr)
        return;
    // dlclose runs a module's unload hook; the EPS module frees the siblings it loaded there.
    for (auto module = chain->modules.rbegin(); module != chain->modules.rend(); ++module) {
        if (module->handle != nullptr)
            dlclose(module->handle);
    }
    delete chain;
}

int32_t filterChainModuleState(const FilterChain* chain, int32_t place) {
    if (chain == nullptr || place < 0 || place >= static_cast<int32_t>(chain->modules.size()))
        return FILTER_MODULE_MISSING;
    return chain->modules[place].state;
}

const char* filterChainModuleMessage(const FilterChain* chain, int32_t place) {
    if (chain == nullptr || place < 0 || place >= static_cast<int32_t>(chain->modules.size()))
        return "";
    return chain->modules[place].message.c_str();
}

int32_t filterChainProbe(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                         FilterProbe* probe) {
    if (chain == nullptr || fileName == nullptr || probe == nullptr ||
        probe->recordSize < sizeof(FilterProbe))
        return RC_BAD_PARAMETER;
    const uint32_t recordSize = probe->recordSize;
    std::memset(probe, 0, sizeof *probe);
    probe->recordSize = recordSize;
    kernelClearFailureNote();
    probe->result = RC_OPEN_FAILED;
    probe->module = -1;
    probe->reader = -1;
    probe->path = FILTER_PATH_NONE;
    ModuleOptions options;
    if (options.take(loadOptions) != RC_OK) {
        probe->result = RC_BAD_PARAMETER;
        return probe->result;
    }

    const KernelHandle handle = kernelOpen(fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return probe->result;
    // The file's start, read once: a module whose files begin otherwise is neither loaded nor
    // asked (a PostScript page never brings libtiff or libwmf into the process).
    uint8_t head[FILTER_SIGNATURE_BYTES] = {};
    const int32_t headLength = kernelRead(handle, head, sizeof head);
    inAskingOrder(options.renderFirst(), [&](int32_t place) {
        // Kept out: never even loaded, so no interpreter comes into the process.
        if (options.neverRender() && rendered(place))
            return false;
        if (!obrilk::testState().askEveryModule &&
            filterSignatureMatches(filterModuleRow(place)->signature, head, headLength) != 1)
            return false;
        ChainModule& module = chain->modules[place];
        if (module.state == FILTER_MODULE_WAITING)
            chain->load(place);
        if (module.state != FILTER_MODULE_LOADED)
            return false;
        FileInfoRecord record{};
        FilterInfoParams params{handle, &record, options.forModules()};
        (void)kernelSeek(handle, 0, KERNEL_SEEK_SET);
        const int32_t result = module.info(&params);
        if (result == RC_OK) {
            probe->result = RC_OK;
            probe->module = place;
            probe->fileInfo = record;
            notePath(probe);
            return true;
        }
        // When nobody accepts the file, the EPS module's answer is the one reported.
        if (place == kEpsPlace) {
            probe->result = result;
            probe->fileInfo = record;
        }
        return false;
    });
    if (probe->result != RC_OK && options.neverRender() && needsRendering(handle)) {
        probe->reader = firstRenderer();
        probe->path = FILTER_PATH_RENDERED;
    }
    (void)kernelClose(handle);
    return probe->result;
}

namespace {

// A host's row sink and its user data, behind the chain's check of each row.
struct HostSink {
    RowCallback sink;
    uintptr_t userData;
};

// The EPS module delivers rows even when kernelInitBitmap refused the picture (a size above the
// bitmap limit): those never reach the host's sink, which would see a bitmap of no size or
// depth; the load ends as kernelStoreRow ends it, and the kernel's failure note says why.
int32_t checkedRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                   uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    if ((bitmap->flags & BITMAP_FLAG_HAS_STORAGE) == 0)
        return RC_BAD_PARAMETER;
    const auto* host = reinterpret_cast<const HostSink*>(userData);
    return host->sink(fileInfo, bitmap, row, flags, rowIndex, lineCount, host->userData);
}

int32_t loadWith(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                 const FilterProbe* probe, BitmapRecord* bitmap, int32_t storage, RowCallback sink,
                 uintptr_t userData) {
    // Reset before anything is checked: a refused call leaves a bitmap that holds nothing too,
    // so that a caller may free it whatever the result.
    kernelResetBitmap(bitmap);
    if (chain == nullptr || fileName == nullptr || probe == nullptr || bitmap == nullptr ||
        sink == nullptr || probe->recordSize < sizeof(FilterProbe) || probe->result != RC_OK ||
        probe->module < 0 || probe->module >= static_cast<int32_t>(chain->modules.size()))
        return RC_BAD_PARAMETER;
    const ChainModule& module = chain->modules[probe->module];
    ModuleOptions options;
    if (module.load == nullptr || options.take(loadOptions) != RC_OK ||
        (options.neverRender() && probe->path == FILTER_PATH_RENDERED))
        return RC_BAD_PARAMETER;
    kernelClearFailureNote();
    bitmap->colorOrder = 0;
    bitmap->storage = storage;
    // The filter may write to the record, as the kernel's own copy of what it probed.
    FileInfoRecord fileInfo = probe->fileInfo;
    FilterLoadParams params{};
    params.fileName = fileName;
    params.bitmap = bitmap;
    params.rowCallback = sink;
    params.userData = userData;
    params.bufferSize = kLoadBufferBytes;
    params.fileInfo = &fileInfo;
    params.loadOptions = options.forModules();
    const int32_t result = module.load(&params);
    if (result != RC_OK)
        kernelFreeBitmap(bitmap);
    return result;
}

} // namespace

int32_t filterChainLoad(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                        const FilterProbe* probe, BitmapRecord* bitmap) {
    return loadWith(chain, fileName, loadOptions, probe, bitmap, BITMAP_STORAGE_WHOLE,
                    kernelStoreRow, 0);
}

int32_t filterChainLoadRows(FilterChain* chain, const char16_t* fileName, LoadOptions* loadOptions,
                            const FilterProbe* probe, BitmapRecord* bitmap, RowCallback sink,
                            uintptr_t userData) {
    if (sink == nullptr)
        return RC_BAD_PARAMETER;
    HostSink host{sink, userData};
    return loadWith(chain, fileName, loadOptions, probe, bitmap, BITMAP_STORAGE_NONE, checkedRow,
                    reinterpret_cast<uintptr_t>(&host));
}

int32_t filterChainSave(FilterChain* chain, const char16_t* fileName, BitmapRecord* bitmap) {
    if (fileName == nullptr || bitmap == nullptr)
        return RC_BAD_PARAMETER;
    FilterSaveParams params;
    kernelInitGreySave(&params, fileName, bitmap);
    return filterChainSaveRows(chain, &params);
}

int32_t filterChainSaveRows(FilterChain* chain, FilterSaveParams* params) {
    if (chain == nullptr || params == nullptr)
        return RC_BAD_PARAMETER;
    const ChainModule& eps = chain->modules[kEpsPlace];
    if (eps.save == nullptr)
        return RC_BAD_PARAMETER;
    return eps.save(params);
}

} // extern "C"
