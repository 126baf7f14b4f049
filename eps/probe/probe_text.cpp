// Placeholder until this piece lands; replaced by its owner.
#include "eps/probe/probe.h"
int32_t probeTextEps(FilterInfoParams*, char*) { return RC_FAILURE; }
