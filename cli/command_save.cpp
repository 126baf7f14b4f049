// epsfilter save: read a PNG, TIFF, PGM or PPM image and write it as EPS, grey or colour.
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/image_reader.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "cli/save_picture.h"
#include "cli/tool.h"
#include "host/obrilk.h"

namespace {

SaveSettings settingsOf(const SaveCommand& command) {
    SaveSettings settings;
    settings.grey = command.save.grey;
    settings.dotsPerInch = command.save.dotsPerInch;
    settings.preview = command.preview.tiff;
    if (command.preview.longSide != 0)
        settings.previewSide = command.preview.longSide;
    settings.previewPackBits = command.preview.compression == "packbits";
    return settings;
}

// Reads one image and writes it as EPS; reports what failed. True when the EPS is written.
bool saveOne(FilterChain* chain, const SaveCommand& command, const std::string& input,
             const std::string& output) {
    bool written = false;
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    ImageFacts facts;
    std::string error;
    InputFile in;
    OutputFile out;
    // The input is read in full before the output is touched: a bad input creates no file. The
    // output replaces what stood under its name only once it is complete.
    if (!in.open(input, kInputWaitSeconds, &error) ||
        !readImage(in.path(), &bitmap, &facts, &error)) {
        reportError(input, error);
    } else {
        reportInputNotes(input, facts);
        if (!out.open(output))
            reportError(output, "cannot write: " + out.error());
        else if (!savePicture(chain, out.writingName(), &bitmap, settingsOf(command), &error))
            reportError(output, error);
        else if (!out.commit())
            reportError(output, "cannot write: " + out.error());
        else
            written = true;
    }
    kernelFreeBitmap(&bitmap);
    return written;
}

} // namespace

int runSave(const SaveCommand& command) {
    return runConversions(
        command.filters, command.batch, command.files, "eps",
        [&](FilterChain* chain, const std::string& input, const std::string& output) {
            return saveOne(chain, command, input, output);
        });
}
