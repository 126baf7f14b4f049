// How the metafile's own units become pixels: one pixel a device unit of libwmf's (a point for
// placeable metafiles, a logical unit otherwise), and for a scaled window without a viewport
// the placeable frame at 72 points an inch or one pixel a unit of the window.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

constexpr uint16_t kAnisotropic = 8;
constexpr uint32_t kRed = 0xD02818;

struct MappingCase {
    const char* name;
    int16_t left, top, right, bottom; // the placeable frame
    uint16_t unitsPerInch;            // 0: no placeable header
    bool anisotropic;
    int16_t windowX, windowY, windowWidth, windowHeight;
    int16_t viewportWidth, viewportHeight; // 0: none given
    int32_t width, height;                 // of the picture
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.name;
}

const MappingCase kMappings[] = {
    // twips: 2000 x 1000 units are 100 x 50 points
    {"PlaceableScaledWindow", 0, 0, 2000, 1000, 1440, true, 0, 0, 2000, 1000, 0, 0, 100, 50},
    {"PlaceableScaledWindowAway", 500, 200, 2500, 1200, 1440, true, 500, 200, 2000, 1000, 0, 0, 100,
     50},
    {"PlaceableScaledWindowWithViewport", 0, 0, 2000, 1000, 1440, true, 0, 0, 2000, 1000, 80, 40,
     80, 40},
    {"PlaceablePoints", 0, 0, 2000, 1000, 1440, false, 0, 0, 2000, 1000, 0, 0, 100, 50},
    {"ScaledWindowWithoutFrame", 0, 0, 0, 0, 0, true, 0, 0, 300, 200, 0, 0, 300, 200},
    {"LogicalUnitsWithoutFrame", 0, 0, 0, 0, 0, false, 40, 30, 300, 200, 0, 0, 300, 200},
};

class WmfMappingTest : public WmfTest, public testing::WithParamInterface<MappingCase> {};

// The window filled white with its left half red: the picture has the size of the case, the
// left half red and the right half white, undistorted.
TEST_P(WmfMappingTest, ThePictureHasTheMetafilesOwnSize) {
    const MappingCase& c = GetParam();
    WmfBuilder wmf(c.left, c.top, c.right, c.bottom, c.unitsPerInch);
    if (c.anisotropic)
        wmf.record(kSetMapMode, {kAnisotropic});
    wmf.record(kSetWindowOrg, {static_cast<uint16_t>(c.windowY), static_cast<uint16_t>(c.windowX)});
    wmf.record(kSetWindowExt,
               {static_cast<uint16_t>(c.windowHeight), static_cast<uint16_t>(c.windowWidth)});
    if (c.viewportWidth != 0)
        wmf.record(kSetViewportExt, {static_cast<uint16_t>(c.viewportHeight),
                                     static_cast<uint16_t>(c.viewportWidth)});
    wmf.patBlt(c.windowX, c.windowY, c.windowWidth, c.windowHeight, kWhiteness);
    const int red = wmf.createBrush(0, kRed);
    wmf.select(red).patBlt(c.windowX, c.windowY, static_cast<int16_t>(c.windowWidth / 2),
                           c.windowHeight, kPatCopy);
    const std::string path = scratchPath(std::string("mapping_") + c.name + ".wmf");
    writeBytes(path, wmf.build());

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    ASSERT_EQ(load.image.width, c.width);
    ASSERT_EQ(load.image.height, c.height);
    const int32_t half = c.width / 2;
    for (int32_t y : {0, c.height / 2, c.height - 1}) {
        EXPECT_EQ(load.image.at(0, y), kRed) << "y " << y;
        EXPECT_EQ(load.image.at(half - 1, y), kRed) << "y " << y;
        EXPECT_EQ(load.image.at(half, y), 0xFFFFFFu) << "y " << y;
        EXPECT_EQ(load.image.at(c.width - 1, y), 0xFFFFFFu) << "y " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, WmfMappingTest, testing::ValuesIn(kMappings),
                         [](const testing::TestParamInfo<MappingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace wmf_test
