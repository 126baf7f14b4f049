// Handing out an image's rows, converted to the delivered depth, in page order.
#pragma once

#include <cstdint>
#include <vector>

#include "eps/filter/filter_types.h"
#include "filters/raster/image_plan.h"
#include "filters/raster/sample_reader.h"

// Where the rows go: RC_OK to go on, anything else ends the load with it.
class RowSink {
  public:
    virtual ~RowSink() = default;
    [[nodiscard]] virtual int32_t row(const uint8_t* row, int32_t index) = 0;
};

// Reads every source row, converts it and hands the delivered rows to sink. RC_OK; the sink's first
// other result; RC_READ_FAILED after the rows that came in full when the data ends early;
// RC_NO_MEMORY.
[[nodiscard]] int32_t deliverImage(SampleReader& reader, const ImagePlan& plan, RowSink* sink);
