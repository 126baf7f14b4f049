// Result codes that only the sibling filters return, beside the shared ones in
// eps/filter/filter_types.h. The EPS module passes them on unchanged.
#pragma once

enum {
    // A rasterising run went on longer than its time bound and was stopped.
    RC_TIMED_OUT = -30
};
