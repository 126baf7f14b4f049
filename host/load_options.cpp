// Load options: the size stamp, the ranges and the defaults.
#include "host/load_options.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Being 64-bit, it widens the products below: 2048 MiB is 2147483648 bytes, one more than an
// int32_t holds.
constexpr int64_t kMebibyte = int64_t{1} << 20;

LoadSettings defaults() {
    LoadSettings settings{};
    settings.resolution = LOADOPT_DEFAULT_RESOLUTION;
    settings.timeoutSeconds = LOADOPT_DEFAULT_TIMEOUT_SECONDS;
    settings.alphaBits = LOADOPT_DEFAULT_ALPHA_BITS;
    settings.memoryLimitBytes = LOADOPT_DEFAULT_MEMORY_MIB * kMebibyte;
    return settings;
}

bool within(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// 0 keeps the default; anything else must lie in low..high.
bool takeOptional(int32_t value, int32_t low, int32_t high, int32_t* target) {
    if (value == 0)
        return true;
    if (!within(value, low, high))
        return false;
    *target = value;
    return true;
}

// The caller's record as far as its size says, the rest zero; false for a size this kernel
// cannot read. A size of 0 is a record of this kernel's size whose stamp was left zero.
bool copyStamped(const LoadOptions& options, LoadOptions* copy) {
    *copy = LoadOptions{};
    const uint32_t size = options.recordSize == 0 ? sizeof(LoadOptions) : options.recordSize;
    // The size must cover the size field itself, stay within the record known here and be a
    // multiple of four, so that no four-byte field is copied in part.
    if (size < offsetof(LoadOptions, recordSize) + sizeof options.recordSize ||
        size > sizeof(LoadOptions) || size % 4 != 0)
        return false;
    // With a shorter record, the fields past its end stay zero, which takeOptional reads as "keep
    // the default".
    std::memcpy(copy, &options, size);
    return true;
}

// Expects settings to hold the defaults already, since a zero option leaves its field alone.
// Fields are stored as they pass, so a false return can leave a mixture that the caller must
// discard.
bool settle(const LoadOptions& options, LoadSettings* settings) {
    LoadOptions stamped;
    if (!copyStamped(options, &stamped))
        return false;
    settings->flags = stamped.flags;
    const uint32_t chainBits = LOADOPT_CHAIN_NO_POSTSCRIPT | LOADOPT_CHAIN_FORCE_POSTSCRIPT;
    // Never and always at once cannot both be honoured.
    if ((stamped.chainFlags & ~chainBits) != 0 || stamped.chainFlags == chainBits)
        return false;
    settings->chainFlags = stamped.chainFlags;
    // Checked in MiB and turned into bytes only after the other fields have passed; an option of 0
    // leaves this default standing.
    int32_t memoryMiB = LOADOPT_DEFAULT_MEMORY_MIB;
    const bool ranges =
        takeOptional(stamped.resolution, 1, LOADOPT_MAX_RESOLUTION, &settings->resolution) &&
        takeOptional(stamped.timeoutSeconds, 1, LOADOPT_MAX_TIMEOUT_SECONDS,
                     &settings->timeoutSeconds) &&
        takeOptional(stamped.targetWidth, 1, LOADOPT_MAX_TARGET_SIDE, &settings->targetWidth) &&
        takeOptional(stamped.targetHeight, 1, LOADOPT_MAX_TARGET_SIDE, &settings->targetHeight) &&
        takeOptional(stamped.memoryLimitMiB, LOADOPT_MIN_MEMORY_MIB, LOADOPT_MAX_MEMORY_MIB,
                     &memoryMiB) &&
        within(stamped.transparent, 0, 1);
    if (!ranges)
        return false;
    // A range test would let 3 through, so the accepted depths are compared one by one; 0 keeps
    // the default.
    const int32_t alpha = stamped.alphaBits;
    if (alpha != 0 && alpha != 1 && alpha != 2 && alpha != 4)
        return false;
    if (alpha != 0)
        settings->alphaBits = alpha;
    settings->transparent = stamped.transparent;
    settings->memoryLimitBytes = memoryMiB * kMebibyte;
    return true;
}

// Rounds to the nearest pixel and keeps at least one: 2.5 gives 3, and 0.3 gives 1 rather than an
// empty side.
int32_t roundedSide(double pixels) {
    // The negated comparison also catches NaN, for which every ordering test is false, so neither
    // NaN nor infinity reaches lround.
    if (!(pixels < 2147483647.0))
        return INT32_MAX;
    const auto side = static_cast<int32_t>(std::lround(pixels));
    return side < 1 ? 1 : side;
}

} // namespace

extern "C" {

void kernelInitLoadOptions(LoadOptions* options) {
    if (options == nullptr)
        return;
    *options = LoadOptions{};
    options->recordSize = sizeof *options;
}

int32_t kernelCheckLoadOptions(const LoadOptions* options, LoadSettings* settings) {
    if (settings == nullptr)
        return RC_BAD_PARAMETER;
    *settings = defaults();
    if (options == nullptr)
        return RC_OK;
    // Puts back the defaults over whatever settle stored before it refused, so a caller that goes
    // on after the error has a consistent set.
    if (!settle(*options, settings)) {
        *settings = defaults();
        return RC_BAD_PARAMETER;
    }
    return RC_OK;
}

int32_t kernelFitTarget(const LoadSettings* settings, double naturalWidth, double naturalHeight,
                        int32_t* width, int32_t* height) {
    if (settings == nullptr || width == nullptr || height == nullptr)
        return RC_BAD_PARAMETER;
    // With no target side there is nothing to fit: this has its own result code, comes before the
    // natural size is checked, and leaves width and height unwritten.
    if (settings->targetWidth == 0 && settings->targetHeight == 0)
        return RC_FAILURE;
    // Both sides become divisors or factors below, so zero, negative and NaN sizes are refused
    // here.
    if (!(naturalWidth > 0.0) || !(naturalHeight > 0.0))
        return RC_BAD_PARAMETER;
    // Two target sides are taken as they are, even if that changes the proportions. With one, the
    // other follows the natural ratio: 800 by 600 with a target width of 400 gives a height of 600
    // * 400 / 800 = 300.
    if (settings->targetWidth != 0 && settings->targetHeight != 0) {
        *width = settings->targetWidth;
        *height = settings->targetHeight;
    } else if (settings->targetWidth != 0) {
        *width = settings->targetWidth;
        *height = roundedSide(naturalHeight * settings->targetWidth / naturalWidth);
    } else {
        *height = settings->targetHeight;
        *width = roundedSide(naturalWidth * settings->targetHeight / naturalHeight);
    }
    return RC_OK;
}

} // extern "C"
