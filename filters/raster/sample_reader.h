// Reading an image's samples from its data sources: files and filters, strings, and procedures
// (run by the evaluator, or made as plain reads or colour packets where they are nothing else).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filters/raster/data_procedure.h"
#include "filters/raster/image_plan.h"
#include "filters/raster/packet_procedure.h"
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
    // Leaves the file where the image's data ends, as finish() after every row would, without
    // decoding the data where its layout or an announcement says where it ends (see
    // data_skip.cpp). For the probe: the samples are not wanted.
    void skipData();

  private:
    struct Source {
        Object object;
        std::optional<DataRead> read;          // a procedure that is a plain read
        std::unique_ptr<PacketSource> packets; // a procedure that hands out colour packets
        int64_t calls = 0;                     // calls of it the image makes
        Object chunk; // a procedure's last string, and how much of it is used
        uint32_t used = 0;
        bool ended = false;
    };
    size_t pull(Source& source, uint8_t* out, size_t count);
    [[nodiscard]] int64_t bytesPerSource() const;
    bool skipAnnounced();
    bool skipHexLayout();
    void skipByReading();

    Machine& machine_;
    const ImagePlan& plan_;
    std::vector<Source> sources_;
    std::vector<uint8_t> planes_; // one component row per source, for interleaving
};
