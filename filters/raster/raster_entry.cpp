// Entry points of the native raster filter module: fltInfo and fltLoad over the evaluator,
// reading only through the kernel's file operations; fltSave refuses like the other readers.
//
// fltInfo runs the whole program: the image's data is decoded and thrown away, so that what
// follows it is checked too (a page that draws anything after its image is refused). Data
// that ends early or is damaged does not refuse the file: it is this filter's to load, and
// fltLoad then delivers the rows that came in full and fails.
#include <string>

#include "eps/kernel/kernel.h"
#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/common/row_delivery.h"
#include "filters/common/sibling_entry.h"
#include "filters/common/sibling_formats.h"
#include "filters/raster/image_rows.h"
#include "filters/raster/ps_machine.h"

namespace {

// The name of the data's path for the file information: the filters from the file inwards,
// or how a procedure or string gives the samples.
std::string compressionOf(const ImageCall& call) {
    const Object& source = call.sources[0];
    if (source.type == Type::String)
        return "string";
    if (source.type != Type::File)
        return "procedure";
    std::string label;
    for (const FileBody* f = source.file; f != nullptr && !f->isCurrentFile;
         f = f->sourceFile.get())
        label = std::string(f->label) + (label.empty() ? "" : " ") + label;
    return label.empty() ? "none" : label;
}

// The first image of the page, planned and read; a second image refuses the page.
class PageImage : public ImageHandler {
  public:
    class Sink;
    explicit PageImage(Sink* sink) : sink_(sink) {}

    void onImage(Machine& machine, const ImageCall& call) override {
        if (seen_)
            refuse(); // more than one image: not known to be one picture
        seen_ = true;
        planImage(call, machine.boundingBox(), &plan_);
        compression_ = compressionOf(call);
        if (sink_ != nullptr) {
            const int32_t prepared = sink_->prepare(plan_);
            if (prepared != RC_OK) {
                result_ = prepared;
                machine.stop();
                return;
            }
        }
        SampleReader reader(machine, call, plan_);
        try {
            result_ = deliverImage(reader, plan_, sink_);
            if (result_ == RC_OK)
                reader.finish();
        } catch (const RasterError& error) {
            if (error.result == RC_FAILURE)
                throw;
            result_ = error.result; // damaged or unreadable data
        }
        // Loading ends with the image; the probe goes on to check the rest of the page, unless
        // the data did not end where it should.
        if (sink_ != nullptr || result_ != RC_OK)
            machine.stop();
    }

    class Sink : public RowSink {
      public:
        [[nodiscard]] virtual int32_t prepare(const ImagePlan& plan) = 0;
    };

    bool seen_ = false;
    int32_t result_ = RC_OK;
    ImagePlan plan_;
    std::string compression_;

  private:
    Sink* sink_;
};

int32_t runProgram(KernelHandle handle, PageImage* page) {
    const int64_t length = kernelFileLength(handle);
    if (length < 2)
        return RC_FAILURE;
    char head[2];
    if (!kernelReadExactly(handle, head, 2) || head[0] != '%' || head[1] != '!' ||
        kernelSeek(handle, 0, KERNEL_SEEK_SET) != 0)
        return RC_FAILURE; // not PostScript text (DOS EPS files are the EPS module's)
    auto input = std::make_shared<KernelFileStream>(handle);
    Machine machine(input, length, *page);
    try {
        machine.run();
    } catch (const LoopExit&) {
        return RC_FAILURE; // exit outside a loop
    }
    return page->seen_ ? RC_OK : RC_FAILURE;
}

// Probes the open handle from its start; never closes it.
int32_t probeRaster(FilterInfoParams* params) {
    PageImage page(nullptr);
    int32_t result = RC_FAILURE;
    try {
        result = runProgram(params->fileHandle, &page);
    } catch (const RasterError& error) {
        result = error.result == RC_NO_MEMORY ? RC_NO_MEMORY : RC_FAILURE;
    }
    if (result != RC_OK)
        return result;
    if (page.result_ == RC_NO_MEMORY)
        return RC_NO_MEMORY; // the rest of the page was not checked
    fillFileInfo(params->fileInfo, FMT_EPS_RASTER, page.plan_.width, page.plan_.height,
                 page.plan_.bitsPerPixel, page.compression_.c_str());
    return RC_OK;
}

// Sets the bitmap up at the planned size and palette and hands rows to the kernel's callback.
class CallbackSink final : public PageImage::Sink {
  public:
    explicit CallbackSink(FilterLoadParams* params) : params_(params) {}
    int32_t prepare(const ImagePlan& plan) override {
        height_ = plan.height;
        const int32_t result =
            prepareBitmap(params_->bitmap, plan.width, plan.height, plan.bitsPerPixel);
        if (result != RC_OK)
            return result;
        if (plan.paletteCount > 0)
            kernelSetPalette(params_->bitmap, plan.palette, plan.paletteCount);
        params_->bitmap->sampleLayout = plan.sampleLayout;
        return RC_OK;
    }
    int32_t row(const uint8_t* row, int32_t index) override {
        return deliverRow(params_, row, index, height_);
    }

  private:
    FilterLoadParams* params_;
    int32_t height_ = 0;
};

// Opens the named file through the kernel, runs the program up to its image and delivers it.
int32_t loadRaster(FilterLoadParams* params) {
    OwnedKernelFile file(params->fileName);
    if (!file.isOpen())
        return RC_OPEN_FAILED;
    CallbackSink sink(params);
    PageImage page(&sink);
    int32_t result = RC_FAILURE;
    try {
        result = runProgram(file.handle(), &page);
    } catch (const RasterError& error) {
        // Refused now though the probe accepted: the file changed in between.
        result = error.result == RC_FAILURE ? RC_BAD_FORMAT : error.result;
    }
    if (result == RC_FAILURE)
        return RC_BAD_FORMAT;
    if (result != RC_OK)
        return result;
    return page.result_;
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
