// epsfilter save: read a PNG, TIFF, PBM, PGM, PPM or PAM image and write it as EPS, grey or colour.
#include <memory>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/image_reader.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "cli/save_picture.h"
#include "cli/tool.h"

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
    std::string error;
    InputFile in;
    // A file whose header cannot be read creates no output. Its rows are read as the writer
    // asks for them; the output replaces what stood under its name only once it is complete,
    // so a file that fails later leaves the old output as it was.
    std::unique_ptr<ImageRows> rows;
    if (!in.open(input, kInputWaitSeconds, &error) ||
        (rows = openImageRows(in.path(), &error)) == nullptr) {
        reportError(input, error);
        return false;
    }
    OutputFile out;
    SaveFailure failure;
    if (!out.open(output)) {
        reportError(output, "cannot write: " + out.error());
        return false;
    }
    if (!savePicture(chain, out.writingName(), *rows, settingsOf(command), &failure)) {
        if (!failure.input)
            reportInputNotes(input, rows->facts());
        reportError(failure.input ? input : output, failure.reason);
        return false;
    }
    reportInputNotes(input, rows->facts());
    if (!out.commit()) {
        reportError(output, "cannot write: " + out.error());
        return false;
    }
    return true;
}

} // namespace

int runSave(const SaveCommand& command) {
    return runConversions(
        command.filters, command.batch, command.files, "eps",
        [&](FilterChain* chain, const std::string& input, const std::string& output) {
            return saveOne(chain, command, input, output);
        });
}
