// Placeholder until this piece lands; replaced by its owner.
#include "eps/save/writer.h"
int32_t writeEps(FilterSaveParams* p) { return p ? RC_FAILURE : RC_BAD_PARAMETER; }
