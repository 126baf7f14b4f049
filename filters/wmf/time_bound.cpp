/*
 * Stops a drawing at the canvas's deadline by two routes that share its timedOut mark: the
 * player's callback after a record, and pastDeadline, called from within longer work.
 */
#include "filters/wmf/time_bound.h"

#include <time.h>

namespace wmf_filter {
namespace {

// libwmf's status function: called with the canvas after every record played; not 0 stops.
int afterRecord(void* context, float) {
    auto* canvas = static_cast<Canvas*>(context);
    if (steadyMilliseconds() < canvas->deadlineMs)
        return 0;
    canvas->timedOut = true;
    return 1;
}

} // namespace

int64_t steadyMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 5 s and 1999999 ns give 5001.
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

bool pastDeadline(wmfAPI* api, Canvas* canvas) {
    // Once marked, it stays true without reading the clock.
    if (!canvas->timedOut && steadyMilliseconds() < canvas->deadlineMs)
        return false;
    canvas->timedOut = true;
    api->err = wmf_E_UserExit;
    return true;
}

void checkDeadlineAfterEachRecord(wmfAPI* api, Canvas* canvas) {
    wmf_status_function(api, canvas, afterRecord);
}

} // namespace wmf_filter
