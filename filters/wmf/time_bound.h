// The load's time bound: drawing stops once the canvas's deadline has passed, checked by
// libwmf's player after every record and by the device inside its long pixel loops.
#ifndef FILTERS_WMF_TIME_BOUND_H
#define FILTERS_WMF_TIME_BOUND_H

#include <libwmf/api.h>

#include <cstdint>

#include "filters/wmf/canvas.h"

namespace wmf_filter {

// Milliseconds of the monotonic clock.
int64_t steadyMilliseconds();

// True once the deadline has passed: the canvas is marked timed out and the player is told to
// stop (the library's user-exit error), so that no further record is played.
bool pastDeadline(wmfAPI* api, Canvas* canvas);

// Has the player check the canvas's deadline after each record.
void checkDeadlineAfterEachRecord(wmfAPI* api, Canvas* canvas);

} // namespace wmf_filter

#endif
