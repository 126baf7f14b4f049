// What a page's program draws, call by call: one image that is the picture, or a stack of
// strips that together are; any other image call refuses the page. The probe skips each
// image's data (data_skip.cpp); the load decodes it and hands the rows to a sink.
#pragma once

#include <cstdint>
#include <string>

#include "eps/kernel/kernel.h"
#include "filters/raster/image_plan.h"
#include "filters/raster/image_rows.h"
#include "filters/raster/ps_machine.h"

// Where a load's rows go.
class PictureSink : public RowSink {
  public:
    // Sets the bitmap up for the picture: plan's samples, height rows in all.
    [[nodiscard]] virtual int32_t prepare(const ImagePlan& plan, int32_t height) = 0;
    // The picture's rows in all, when the first strip of a stack leaves it open: found by
    // probing the file again. RC_OK or the probe's failure.
    [[nodiscard]] virtual int32_t measureStack(int32_t* height) = 0;
};

class PageImage final : public ImageHandler {
  public:
    // sink: null for the probe.
    explicit PageImage(PictureSink* sink) : sink_(sink) {}

    void onImage(Machine& machine, const ImageCall& call) override;
    // After the program: RC_OK when it drew one picture in full (RC_FAILURE otherwise), or the
    // data's failure (damaged, truncated, no memory, the sink's result).
    [[nodiscard]] int32_t finish(Machine& machine) const;

    [[nodiscard]] const ImagePlan& firstStrip() const { return first_; }
    [[nodiscard]] int32_t height() const { return rows_; }
    [[nodiscard]] const std::string& compression() const { return compression_; }

  private:
    // Hands row index of a strip to the sink at its place in the picture.
    class StripRows;

    PictureSink* sink_;
    int32_t strips_ = 0;
    bool stack_ = false;
    ImagePlan first_;
    ImagePlan last_;
    int32_t rows_ = 0;     // rows of the strips so far
    int32_t expected_ = 0; // the load's picture height
    int32_t result_ = RC_OK;
    std::string compression_;
};

// Runs the program of the file open at handle (from its start) with page as its image handler.
// RC_OK when it ran to its end or showpage; RC_FAILURE when it is no PostScript or refused;
// the image data's failure.
[[nodiscard]] int32_t runPage(KernelHandle handle, PageImage* page);
