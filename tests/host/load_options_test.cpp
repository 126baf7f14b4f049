// Load options as the kernel reads them for every filter: the size stamp, the ranges, the
// defaults and the fitted target size.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/load_options.h"

namespace {

constexpr uint32_t kFull = sizeof(LoadOptions);

// Hands back the settings even when the check refuses the options, so that callers can verify the
// defaults a refusal leaves; the return code goes out through result.
LoadSettings settingsOf(const LoadOptions& options, int32_t* result) {
    LoadSettings settings;
    *result = kernelCheckLoadOptions(&options, &settings);
    return settings;
}

TEST(LoadOptions, ZeroedOrMissingOptionsMeanTheDefaults) {
    LoadOptions stamped;
    kernelInitLoadOptions(&stamped);
    EXPECT_EQ(stamped.recordSize, kFull);
    // A null pointer and a freshly stamped record must pass the same expectations. The casts give
    // both list elements one type, without which the loop's list could not be deduced.
    for (const LoadOptions* options :
         {static_cast<const LoadOptions*>(nullptr), static_cast<const LoadOptions*>(&stamped)}) {
        LoadSettings settings;
        ASSERT_EQ(kernelCheckLoadOptions(options, &settings), RC_OK);
        EXPECT_EQ(settings.resolution, 96);
        EXPECT_EQ(settings.timeoutSeconds, 30);
        EXPECT_EQ(settings.alphaBits, 4); // anti-aliased unless asked otherwise
        EXPECT_EQ(settings.targetWidth, 0);
        EXPECT_EQ(settings.targetHeight, 0);
        EXPECT_EQ(settings.transparent, 0);
        // 2048 MiB is 2147483648 bytes, one more than an int32_t can hold, so the shift has to be
        // done in 64 bits.
        EXPECT_EQ(settings.memoryLimitBytes, int64_t{2048} << 20);
        EXPECT_EQ(settings.chainFlags, 0u);
    }
    // Missing options are fine, but missing settings are refused because there is nowhere to put
    // the result.
    EXPECT_EQ(kernelCheckLoadOptions(nullptr, nullptr), RC_BAD_PARAMETER);
}

// A record of an older, shorter layout is read only as far as its stamp; fields past it keep
// their defaults even when the memory behind them holds something else.
TEST(LoadOptions, ReadsOnlyAsFarAsTheRecordSize) {
    struct Case {
        uint32_t recordSize;
        int32_t result;
        int32_t resolution; // what is read with 150 in the record
        int32_t timeout;    // with 5 in the record
    };
    // A stamp that ends right after resolution: that field is still read as 150, while the timeout
    // behind it stays at its default of 30.
    const uint32_t throughResolution = offsetof(LoadOptions, resolution) + sizeof(int32_t);
    // A stamp of 8 still covers the flags but not the resolution, and 4 is too short to be
    // accepted. Adding 2 to throughResolution would cut the next field in half, which is refused
    // rather than rounded down.
    const Case cases[] = {
        {0, RC_OK, 150, 5}, // a zero stamp stands for this layout
        {kFull, RC_OK, 150, 5},
        {throughResolution, RC_OK, 150, 30},
        {8, RC_OK, 96, 30},
        {4, RC_BAD_PARAMETER, 96, 30},
        {throughResolution + 2, RC_BAD_PARAMETER, 96, 30},
        {kFull + 4, RC_BAD_PARAMETER, 96, 30}, // a newer caller asks what this kernel lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordSize);
        // Zeroed by hand instead of through kernelInitLoadOptions, since the stamp is the value
        // under test.
        LoadOptions options{};
        options.flags = LOADOPT_SKIP_POSTSCRIPT;
        options.recordSize = c.recordSize;
        // Both fields are filled whatever the stamp says, so a read past the stamp shows up as 150
        // or 5 where 96 or 30 is expected.
        options.resolution = 150;
        options.timeoutSeconds = 5;
        int32_t result = 0;
        const LoadSettings settings = settingsOf(options, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(settings.resolution, c.resolution);
        EXPECT_EQ(settings.timeoutSeconds, c.timeout);
        EXPECT_EQ(settings.flags, c.result == RC_OK ? LOADOPT_SKIP_POSTSCRIPT : 0u);
    }
}

// Each option at the edges of its range; a refusal leaves every setting at its default.
TEST(LoadOptions, ChecksEveryRange) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set a different option in each case; only int32_t
        // fields can be listed this way.
        int32_t LoadOptions::*field;
        int32_t value;
        bool accepted;
    };
    // Limits are tested in pairs, the last accepted value and the first refused one. Alpha bits
    // are a set of values and not a range: 1 and 2 pass, 3 and 8 do not, and 4 is the default.
    const Case cases[] = {
        {"resolution 1", &LoadOptions::resolution, 1, true},
        {"resolution max", &LoadOptions::resolution, LOADOPT_MAX_RESOLUTION, true},
        {"resolution over", &LoadOptions::resolution, LOADOPT_MAX_RESOLUTION + 1, false},
        {"resolution negative", &LoadOptions::resolution, -1, false},
        {"timeout max", &LoadOptions::timeoutSeconds, LOADOPT_MAX_TIMEOUT_SECONDS, true},
        {"timeout over", &LoadOptions::timeoutSeconds, LOADOPT_MAX_TIMEOUT_SECONDS + 1, false},
        {"timeout negative", &LoadOptions::timeoutSeconds, -1, false},
        {"width max", &LoadOptions::targetWidth, LOADOPT_MAX_TARGET_SIDE, true},
        {"width over", &LoadOptions::targetWidth, LOADOPT_MAX_TARGET_SIDE + 1, false},
        {"width negative", &LoadOptions::targetWidth, -5, false},
        {"height negative", &LoadOptions::targetHeight, -1, false},
        {"alpha 1", &LoadOptions::alphaBits, 1, true},
        {"alpha 2", &LoadOptions::alphaBits, 2, true},
        {"alpha 3", &LoadOptions::alphaBits, 3, false},
        {"alpha 8", &LoadOptions::alphaBits, 8, false},
        {"transparent 1", &LoadOptions::transparent, 1, true},
        {"transparent 2", &LoadOptions::transparent, 2, false},
        {"memory min", &LoadOptions::memoryLimitMiB, LOADOPT_MIN_MEMORY_MIB, true},
        {"memory under", &LoadOptions::memoryLimitMiB, LOADOPT_MIN_MEMORY_MIB - 1, false},
        {"memory over", &LoadOptions::memoryLimitMiB, LOADOPT_MAX_MEMORY_MIB + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions options;
        kernelInitLoadOptions(&options);
        options.resolution = 300; // must fall back to the default on a refusal
        // Assigned after the 300 above, so that in the resolution cases the value under test
        // replaces it and not the other way round.
        options.*c.field = c.value;
        int32_t result = 0;
        const LoadSettings settings = settingsOf(options, &result);
        EXPECT_EQ(result, c.accepted ? RC_OK : RC_BAD_PARAMETER);
        // Resolution stands in for the other settings here: had the refused record been partly
        // applied, 300 or the bad value would show instead of 96.
        if (!c.accepted) {
            EXPECT_EQ(settings.resolution, 96);
        }
    }
}

TEST(LoadOptions, TakesTheValuesAsked) {
    LoadOptions options;
    kernelInitLoadOptions(&options);
    options.resolution = 300;
    options.timeoutSeconds = 7;
    options.targetWidth = 640;
    options.alphaBits = 1;
    options.transparent = 1;
    options.memoryLimitMiB = 256;
    options.chainFlags = LOADOPT_CHAIN_FORCE_POSTSCRIPT;
    int32_t result = 0;
    const LoadSettings settings = settingsOf(options, &result);
    ASSERT_EQ(result, RC_OK);
    EXPECT_EQ(settings.resolution, 300);
    EXPECT_EQ(settings.timeoutSeconds, 7);
    EXPECT_EQ(settings.targetWidth, 640);
    // A width alone leaves the height at 0. The missing side is worked out later by
    // kernelFitTarget, once the natural size is known.
    EXPECT_EQ(settings.targetHeight, 0);
    EXPECT_EQ(settings.alphaBits, 1);
    EXPECT_EQ(settings.transparent, 1);
    EXPECT_EQ(settings.memoryLimitBytes, int64_t{256} << 20);
    EXPECT_EQ(settings.chainFlags, LOADOPT_CHAIN_FORCE_POSTSCRIPT);
}

TEST(LoadOptions, ChainFlagsAreKnownBitsThatDoNotContradict) {
    // Each known bit passes alone, the two together contradict each other, and a bit outside them
    // is refused instead of ignored.
    const struct {
        uint32_t flags;
        int32_t result;
    } cases[] = {{LOADOPT_CHAIN_NO_POSTSCRIPT, RC_OK},
                 {LOADOPT_CHAIN_FORCE_POSTSCRIPT, RC_OK},
                 {LOADOPT_CHAIN_NO_POSTSCRIPT | LOADOPT_CHAIN_FORCE_POSTSCRIPT, RC_BAD_PARAMETER},
                 {0x4u, RC_BAD_PARAMETER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LoadOptions options;
        kernelInitLoadOptions(&options);
        options.chainFlags = c.flags;
        int32_t result = 0;
        (void)settingsOf(options, &result);
        EXPECT_EQ(result, c.result);
    }
}

TEST(LoadOptions, FitsTheTargetKeepingTheAspectRatioUnlessBothAreGiven) {
    struct Case {
        int32_t targetWidth;
        int32_t targetHeight;
        double naturalWidth;
        double naturalHeight;
        int32_t result;
        int32_t width;
        int32_t height;
    };
    // With one side given, the other is scaled by the same factor: 800 / 400 = 2 makes 300 into
    // 600, and 150 / 300 = 0.5 makes 400 into 200. With both given the natural ratio is ignored,
    // so 100 x 900 becomes 640 x 480. A natural width of 0 has no ratio to scale by and is
    // refused.
    const Case cases[] = {
        {0, 0, 400, 300, RC_FAILURE, -1, -1}, // nothing asked: size left alone
        {800, 0, 400, 300, RC_OK, 800, 600},   {0, 150, 400, 300, RC_OK, 200, 150},
        {100, 0, 300, 200, RC_OK, 100, 67}, // 66.67 rounds up
        {100, 0, 301, 200, RC_OK, 100, 66}, // 66.45 rounds down
        {1, 0, 1000, 1, RC_OK, 1, 1},       // never below one pixel
        {640, 480, 100, 900, RC_OK, 640, 480}, {640, 0, 0, 300, RC_BAD_PARAMETER, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight));
        // Only the two target sides are filled in; the fit is tested without going through
        // kernelCheckLoadOptions.
        LoadSettings settings{};
        settings.targetWidth = c.targetWidth;
        settings.targetHeight = c.targetHeight;
        // No fit can yield -1, so finding it afterwards proves that a call without a result left
        // both outputs untouched.
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(kernelFitTarget(&settings, c.naturalWidth, c.naturalHeight, &width, &height),
                  c.result);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

} // namespace
