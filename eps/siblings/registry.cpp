// Placeholder until this piece lands; replaced by its owner.
#include "eps/siblings/registry.h"
int32_t moduleEntry(void*, uint32_t, void*) { return 1; }
