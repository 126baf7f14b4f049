// Placeholder until this piece lands; replaced by its owner.
#include "eps/probe/probe.h"
int32_t probeBinaryEps(FilterInfoParams*, const uint8_t*) { return RC_FAILURE; }
