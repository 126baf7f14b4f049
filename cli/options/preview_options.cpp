/*
 * Registers the preview options and refuses those that only make sense with a preview. Parsing
 * must have filled the group before checkPreviewOptions reads it, because the options may come in
 * any order.
 */
#include "cli/options/preview_options.h"

#include <CLI/CLI.hpp>

#include "cli/options/whole_number.h"
#include "writers/tiff_preview.h"

void addPreviewOptions(CLI::App& command, PreviewOptions* group) {
    // The text can be ignored: the IsMember check lets only tiff through, so the option's presence
    // is all that is stored.
    command
        .add_option_function<std::string>(
            "--preview", [group](const std::string&) { group->tiff = true; },
            "write a DOS EPS file with a TIFF preview of the picture")
        ->check(CLI::IsMember({"tiff"}))
        ->type_name("KIND");
    command
        .add_option("--preview-size", group->longSide,
                    "the preview's long side at most, in pixels (default " +
                        std::to_string(kDefaultPreviewSide) + ")")
        ->check(wholeNumber(1, kMaxPreviewSide))
        ->type_name("N");
    command
        .add_option("--preview-compression", group->compression,
                    "the preview's compression: none (the default) or packbits")
        ->check(CLI::IsMember({"none", "packbits"}))
        ->type_name("SCHEME");
}

std::string checkPreviewOptions(const PreviewOptions& group) {
    if (!group.tiff && group.longSide != 0)
        return "--preview-size needs --preview tiff";
    // An explicit none is refused too, as it is not empty.
    if (!group.tiff && !group.compression.empty())
        return "--preview-compression needs --preview tiff";
    return "";
}
