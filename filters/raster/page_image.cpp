// What a page's program draws, call by call.
#include "filters/raster/page_image.h"

#include "filters/common/image_record.h"
#include "filters/common/kernel_io.h"
#include "filters/raster/sample_reader.h"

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

} // namespace

class PageImage::StripRows final : public RowSink {
  public:
    StripRows(PictureSink& sink, int32_t base) : sink_(sink), base_(base) {}
    int32_t row(const uint8_t* row, int32_t index) override {
        return sink_.row(row, base_ + index);
    }

  private:
    PictureSink& sink_;
    int32_t base_;
};

void PageImage::onImage(Machine& machine, const ImageCall& call) {
    ImagePlan plan;
    planImage(call, &plan);
    const BoundingBox& box = machine.boundingBox();
    if (strips_ == 0) {
        if (fillsBox(plan, box))
            stack_ = false;
        else if (startsStack(plan, box))
            stack_ = true;
        else
            refuse(); // not where the picture is, or only part of it
        first_ = plan;
        compression_ = compressionOf(call);
    } else if (!stack_ || !continuesStack(last_, plan)) {
        refuse(); // a second image that is not the next strip: not known to be one picture
    }
    const int32_t base = rows_;
    last_ = plan;
    ++strips_;
    rows_ += plan.height;
    if (checkImageSize(plan.width, rows_, plan.bitsPerPixel) != RC_OK)
        refuse();
    try {
        SampleReader reader(machine, call, plan);
        if (sink_ == nullptr) {
            reader.skipData();
            return;
        }
        if (strips_ == 1) {
            expected_ = plan.height;
            if (stack_) {
                result_ = sink_->measureStack(&expected_);
                if (result_ != RC_OK) {
                    machine.stop();
                    return;
                }
            }
            result_ = sink_->prepare(plan, expected_);
            if (result_ != RC_OK) {
                machine.stop();
                return;
            }
        }
        if (rows_ > expected_)
            refuse(); // more strips than the probe found: the file changed
        StripRows rows(*sink_, base);
        result_ = deliverImage(reader, plan, &rows);
        if (result_ == RC_OK)
            reader.finish();
    } catch (const RasterError& error) {
        if (error.result == RC_FAILURE)
            throw;
        result_ = error.result; // damaged or unreadable data
    }
    // The rest of the page is checked, in the load too: what follows the data where it
    // really ends may differ from what the probe found after skipping it.
    if (result_ != RC_OK)
        machine.stop();
}

int32_t PageImage::finish(Machine& machine) const {
    if (result_ != RC_OK)
        return result_;
    if (strips_ == 0 || (stack_ && !endsStack(last_, machine.boundingBox())))
        return RC_FAILURE; // no picture, or a stack that stops short of the box's bottom
    if (sink_ != nullptr && rows_ != expected_)
        return RC_FAILURE;
    return RC_OK;
}

int32_t runPage(KernelHandle handle, PageImage* page) {
    const int64_t length = kernelFileLength(handle);
    if (length < 2)
        return RC_FAILURE;
    char head[2];
    if (!kernelReadExactly(handle, head, 2) || head[0] != '%' || head[1] != '!' ||
        kernelSeek(handle, 0, KERNEL_SEEK_SET) != 0)
        return RC_FAILURE; // not PostScript text (DOS EPS files are the EPS module's)
    auto input = std::make_shared<KernelFileStream>(handle, length);
    Machine machine(input, length, *page);
    try {
        machine.run();
    } catch (const LoopExit&) {
        return RC_FAILURE; // exit outside a loop
    }
    return page->finish(machine);
}
