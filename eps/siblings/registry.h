// Sibling filter registry: the PostScript, TIFF and WMF filter modules that lie beside this
// module, loaded on first use and unloaded at the last detach.
#pragma once

#include "eps/filter/filter_types.h"

inline constexpr int32_t kSiblingPostScript = 0;
inline constexpr int32_t kSiblingTiff = 1;
inline constexpr int32_t kSiblingWmf = 2;
inline constexpr int32_t kSiblingCount = 3;

struct SiblingFilterEntry {
    FilterInfoEntry infoEntry;
    FilterLoadEntry loadEntry;
    FilterSaveEntry saveEntry; // looked up, never called
    void* module;              // null when not loaded
};

// The registry's table, indexed by sibling index.
SiblingFilterEntry* siblingEntry(int32_t index);

// True when the sibling's module is loaded (now or earlier); false when it cannot be loaded or
// the index is above 2. A failed load is tried again next time.
[[nodiscard]] bool ensureSiblingLoaded(void* ownModule, int32_t index);

// Unloads every loaded sibling and clears its entry.
void unloadSiblings();

// The handle DllMain stored on the first attach.
void* ownModuleHandle();

// DllMain's work: counts attaches and detaches; unloads the siblings at the last detach.
int32_t moduleEntry(void* module, uint32_t reason, void* reserved);
