// Pictures saved with fltSave come back from fltInfo and fltLoad byte for byte, top row first.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "tests/support/grey_save.h"
#include "tests/text/hex_fixture.h"
#include "tests/text/text_support.h"

namespace {

// Each test writes a picture with save, reads it back with load, and compares what recordRow saw
// and what loaded_ holds with the rows it started from. Both bitmaps are members, so they are
// still freed when an ASSERT leaves a test early.
class TextRoundTrip : public text_test::TextTest {
  protected:
    // The bitmaps go first because TextTest::TearDown compares the kernel's held allocations with
    // those at SetUp; pixels still held here would be counted as left over.
    void TearDown() override {
        kernelFreeBitmap(&source_);
        kernelFreeBitmap(&loaded_);
        TextTest::TearDown();
    }

    // Saves an 8-bit grey bitmap whose stored rows are rows; returns the file's path.
    std::string save(const std::vector<std::vector<uint8_t>>& rows, int32_t width,
                     int32_t viewPerspective) {
        // scratchFile("") registers the path for removal, and fltSave then writes the picture
        // there. The checks are EXPECT because an ASSERT cannot return from a function that has a
        // result.
        kernelResetBitmap(&source_);
        const auto height = static_cast<int32_t>(rows.size());
        EXPECT_EQ(kernelInitBitmap(&source_, source_.recordSize, width, height, 8), RC_OK);
        source_.viewPerspective = viewPerspective;
        // Rows are placed by rowStride, which may exceed the width. They are stored in the order
        // given whatever viewPerspective says, so for a bottom-up bitmap rows[0] is the bottom
        // line of the picture.
        for (int32_t y = 0; y < height; ++y)
            std::copy(rows[y].begin(), rows[y].end(), source_.pixels + y * source_.rowStride);
        const std::string path = scratchFile("");
        const std::u16string name = text_test::wide(path);
        FilterSaveParams params = testsupport::greySaveParams(name.c_str(), &source_);
        EXPECT_EQ(fltSave(&params), RC_OK);
        kernelFreeBitmap(&source_);
        return path;
    }

    text_test::LoadOutcome load(const std::string& path) {
        const text_test::InfoOutcome probed = text_test::probeFile(path);
        EXPECT_EQ(probed.result, RC_OK);
        info_ = probed.info;
        // Free loaded_ before calling load again, since it is reset here for the new picture.
        kernelResetBitmap(&loaded_);
        return text_test::loadFile(path, &info_, &loaded_);
    }

    BitmapRecord source_{};
    BitmapRecord loaded_{};
    FileInfoRecord info_{};
};

// Each row carries 3, the first adds 4 and the last adds 8: five rows give 7, 3, 3, 3, 11. rows
// must be at least 1, because front and back need an element.
std::vector<uint32_t> expectedFlags(size_t rows) {
    std::vector<uint32_t> flags(rows, 3);
    flags.front() |= 4;
    flags.back() |= 8;
    return flags;
}

TEST_F(TextRoundTrip, GreyPicturesComeBackUnchanged) {
    for (const int32_t width : {1, 2, 7, 59, 60, 61, 640, 4000}) {
        for (const int32_t height : {1, 2, 5}) {
            const text_test::HexImage image =
                text_test::makeImage(width, height, 8, 1, static_cast<uint32_t>(width + height));
            const text_test::LoadOutcome outcome = load(save(image.rows, width, VIEW_TOP_DOWN));
            const std::string shape = std::to_string(width) + " x " + std::to_string(height);
            ASSERT_EQ(outcome.result, RC_OK) << shape;
            EXPECT_EQ(info_.width, width);
            EXPECT_EQ(info_.height, height);
            EXPECT_EQ(info_.bitsPerPixel, 8);
            EXPECT_EQ(outcome.rows, image.rows) << shape;
            // Only width bytes of each stored row are compared, so padding up to the stride does
            // not matter.
            EXPECT_EQ(text_test::storedRows(loaded_, static_cast<size_t>(width)), image.rows)
                << shape;
            EXPECT_EQ(outcome.flags, expectedFlags(image.rows.size())) << shape;
            std::vector<int32_t> indexes(image.rows.size());
            for (size_t i = 0; i < indexes.size(); ++i)
                indexes[i] = static_cast<int32_t>(i);
            EXPECT_EQ(outcome.rowIndexes, indexes) << shape;
            EXPECT_EQ(loaded_.viewPerspective, VIEW_TOP_DOWN);
            // The next shape's load resets loaded_, so this one's pixels are released first.
            kernelFreeBitmap(&loaded_);
        }
    }
}

// A single row is both first and last: 3 | 4 | 8 = 15.
TEST_F(TextRoundTrip, OneRowPictureGetsFirstAndLastFlags) {
    const text_test::LoadOutcome outcome = load(save({{1, 2, 3}}, 3, VIEW_TOP_DOWN));
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.flags, std::vector<uint32_t>{15});
}

TEST_F(TextRoundTrip, BottomUpPictureComesBackTopRowFirst) {
    const text_test::HexImage image = text_test::makeImage(61, 4, 8, 1, 2);
    const text_test::LoadOutcome outcome = load(save(image.rows, 61, VIEW_BOTTOM_UP));
    ASSERT_EQ(outcome.result, RC_OK);
    const std::vector<std::vector<uint8_t>> reversed(image.rows.rbegin(), image.rows.rend());
    EXPECT_EQ(outcome.rows, reversed);
    EXPECT_EQ(loaded_.viewPerspective, VIEW_TOP_DOWN);
}

TEST_F(TextRoundTrip, WriterMakesTheExampleFile) {
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& row : text_test::kExampleRows)
        rows.emplace_back(row, row + 6);
    // Binary mode keeps CR LF as two bytes, so the comparison covers the line ends too.
    std::ifstream in(save(rows, 6, VIEW_TOP_DOWN), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), text_test::kExampleFile);
}

} // namespace
