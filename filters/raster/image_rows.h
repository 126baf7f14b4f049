// Reading an image's samples from its data sources (files and filters, strings, procedures
// the evaluator runs) and handing out the delivered rows in page order.
#pragma once

#include <cstdint>
#include <vector>

#include "eps/filter/filter_types.h"
#include "filters/raster/image_plan.h"
#include "filters/raster/ps_machine.h"

// One packed source row after another, components interleaved.
class SampleReader {
  public:
    SampleReader(Machine& machine, const ImageCall& call, const ImagePlan& plan);
    // Fills one row of plan.sourceRowBytes; false when the data ends first.
    [[nodiscard]] bool nextRow(uint8_t* row);
    // Reads every file source that reads the file itself to its end-of-data mark, so that the
    // program goes on after the data.
    void finish();

  private:
    struct Source {
        Object object;
        Object chunk; // a procedure's last string, and how much of it is used
        uint32_t used = 0;
        bool ended = false;
    };
    size_t pull(Source& source, uint8_t* out, size_t count);

    Machine& machine_;
    const ImagePlan& plan_;
    std::vector<Source> sources_;
    std::vector<uint8_t> planes_; // one component row per source, for interleaving
};

// Where the rows go: RC_OK to go on, anything else ends the load with it.
class RowSink {
  public:
    virtual ~RowSink() = default;
    [[nodiscard]] virtual int32_t row(const uint8_t* row, int32_t index) = 0;
};

// Reads every source row, converts it and hands the delivered rows to sink (null: reads and
// discards). RC_OK; the sink's first other result; RC_READ_FAILED after the rows that came
// in full when the data ends early; RC_NO_MEMORY.
[[nodiscard]] int32_t deliverImage(SampleReader& reader, const ImagePlan& plan, RowSink* sink);
