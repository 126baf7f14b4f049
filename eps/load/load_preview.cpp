// Placeholder until this piece lands; replaced by its owner.
#include "eps/load/load.h"
int32_t loadPreviewSection(FilterLoadParams*, int32_t) { return RC_FAILURE; }
