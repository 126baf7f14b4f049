// epsfilter save: read a PNG, TIFF, PGM or PPM image and write it as EPS, grey or colour.
#include "cli/commands.h"
#include "cli/image_reader.h"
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

} // namespace

int runSave(const SaveCommand& command) {
    const std::string& input = command.files[0];
    const std::string& output = command.files[1];
    FilterChain* chain = nullptr;
    if (!openChain(command.filters, &chain))
        return kExitFailed;
    int status = kExitFailed;
    BitmapRecord bitmap;
    ImageFacts facts;
    std::string error;
    // The input is read in full before the output is touched: a bad input creates no file.
    if (!readImage(input, &bitmap, &facts, &error)) {
        reportError(input, error);
    } else {
        reportInputNotes(input, facts);
        if (!savePicture(chain, output, &bitmap, settingsOf(command), &error))
            reportError(output, error);
        else
            status = kExitOk;
    }
    kernelFreeBitmap(&bitmap);
    filterChainClose(chain);
    return status;
}
