// Entry points of the native raster filter module: fltInfo and fltLoad over the evaluator,
// reading only through the kernel's file operations; fltSave refuses like the other readers.
//
// fltInfo runs the whole program, skipping the image's data without decoding it where its
// layout allows (data_skip.cpp), so that what follows it is checked too: a page that draws
// anything after its image is refused. fltLoad runs it again, decodes the data and checks the
// rest of the page once more from where the data really ended; a page that turns out to draw
// more fails there with RC_BAD_FORMAT. Data that ends early or is damaged does not refuse the
// file: it is this filter's to load, and fltLoad then delivers the rows that came in full and
// fails.
#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/row_delivery.h"
#include "filters/common/sibling_entry.h"
#include "filters/common/sibling_formats.h"
#include "filters/raster/page_image.h"

namespace {

// Probes the open handle from its start; never closes it. Data that ends early or is damaged
// does not refuse the file: the load reports it.
int32_t probeRaster(FilterInfoParams* params) {
    PageImage page(nullptr);
    int32_t result = RC_FAILURE;
    try {
        result = runPage(params->fileHandle, &page);
    } catch (const RasterError& error) {
        result = error.result == RC_NO_MEMORY ? RC_NO_MEMORY : RC_FAILURE;
    }
    if (result == RC_READ_FAILED || result == RC_BAD_FORMAT)
        result = RC_OK;
    if (result != RC_OK)
        return result;
    const ImagePlan& plan = page.firstStrip();
    fillFileInfo(params->fileInfo, FMT_EPS_RASTER, plan.width, page.height(), plan.bitsPerPixel,
                 page.compression().c_str());
    return RC_OK;
}

// Sets the bitmap up at the planned size and palette and hands rows to the kernel's callback.
class CallbackSink final : public PictureSink {
  public:
    explicit CallbackSink(FilterLoadParams* params) : params_(params) {}
    int32_t prepare(const ImagePlan& plan, int32_t height) override {
        height_ = height;
        const int32_t result =
            prepareBitmap(params_->bitmap, plan.width, height, plan.bitsPerPixel);
        if (result != RC_OK)
            return result;
        if (plan.paletteCount > 0)
            kernelSetPalette(params_->bitmap, plan.palette, plan.paletteCount);
        params_->bitmap->sampleLayout = plan.sampleLayout;
        return RC_OK;
    }
    int32_t measureStack(int32_t* height) override {
        OwnedKernelFile file(params_->fileName);
        if (!file.isOpen())
            return RC_OPEN_FAILED;
        PageImage page(nullptr);
        int32_t result = RC_FAILURE;
        try {
            result = runPage(file.handle(), &page);
        } catch (const RasterError& error) {
            result = error.result == RC_NO_MEMORY ? RC_NO_MEMORY : RC_FAILURE;
        }
        if (result == RC_FAILURE)
            return RC_BAD_FORMAT; // refused now though the probe accepted: the file changed
        if (result == RC_NO_MEMORY)
            return result;
        *height = page.height(); // as far as the data goes when it ends early
        return RC_OK;
    }
    int32_t row(const uint8_t* row, int32_t index) override {
        return deliverRow(params_, row, index, height_);
    }

  private:
    FilterLoadParams* params_;
    int32_t height_ = 0;
};

// Opens the named file through the kernel, runs the program, delivers its picture and checks
// the rest of the page.
int32_t loadRaster(FilterLoadParams* params) {
    OwnedKernelFile file(params->fileName);
    if (!file.isOpen())
        return RC_OPEN_FAILED;
    CallbackSink sink(params);
    PageImage page(&sink);
    int32_t result = RC_FAILURE;
    try {
        result = runPage(file.handle(), &page);
    } catch (const RasterError& error) {
        result = error.result;
    }
    // Refused now though the probe accepted: the page draws more than its picture where the
    // data really ends, or the file changed in between.
    return result == RC_FAILURE ? RC_BAD_FORMAT : result;
}

} // namespace

SIBLING_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    return siblingInfo(params, probeRaster);
}

SIBLING_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    return siblingLoad(params, loadRaster);
}

// The filter reads raster pages only.
SIBLING_EXPORT int32_t fltSave(FilterSaveParams* params) {
    return siblingSave(params);
}
