// Resolution and time bound of one rasterisation.
#include "filters/postscript/render_settings.h"

int32_t renderSettingsFrom(const LoadOptions* options, RenderSettings* settings) {
    *settings = RenderSettings{};
    if (options == nullptr)
        return RC_OK;
    // Both fields are checked before either is copied, so a refusal leaves the defaults in
    // settings. Zero passes and keeps its default, such as 96 dpi.
    if (options->resolution < 0 || options->resolution > kMaxDpi || options->timeoutSeconds < 0)
        return RC_BAD_PARAMETER;
    if (options->resolution != 0)
        settings->dpi = options->resolution;
    if (options->timeoutSeconds != 0)
        settings->timeoutSeconds = options->timeoutSeconds;
    return RC_OK;
}
