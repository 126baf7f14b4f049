// Placeholder until this piece lands; replaced by its owner.
#include "eps/load/load.h"
int32_t decodeHexImage(FilterLoadParams* p, FileInfoRecord*) { return p ? RC_FAILURE : RC_BAD_PARAMETER; }
