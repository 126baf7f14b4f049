// Placeholder until this piece lands; replaced by its owner.
#include "eps/load/load.h"
int32_t loadPostScriptSection(FilterLoadParams*) { return RC_FAILURE; }
