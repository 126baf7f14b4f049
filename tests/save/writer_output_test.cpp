// The writer's file, byte for byte, for pictures converted by the kernel's own callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/save/save_support.h"
#include "tests/support/grey_save.h"

namespace save_test {
namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Saves bitmap_ through the kernel's callbacks, so conversion and writing are tested together. A
// test fills bitmap_ with makeGreyBitmap and then calls save().
class WriterOutput : public testing::Test {
  protected:
    void SetUp() override {
        kernelTestReset();
        // Puts the record into a defined state, so TearDown can free it even when a test stops
        // before filling it.
        kernelResetBitmap(&bitmap_);
        path_ = scratchPath(testing::UnitTest::GetInstance()->current_test_info()->name());
        name_ = wide(path_);
    }
    void TearDown() override {
        // Freed before the counts are read, so that the fixture's own picture cannot show up as a
        // leak.
        kernelFreeBitmap(&bitmap_);
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
        kernelTestReset();
        std::remove(path_.c_str());
    }

    // The parameter block is built anew for each save, because fltSave changes its flag word.
    int32_t save() {
        FilterSaveParams params = testsupport::greySaveParams(name_.c_str(), &bitmap_);
        return fltSave(&params);
    }

    BitmapRecord bitmap_{};
    std::string path_;
    std::u16string name_;
};

Rows exampleRows() {
    Rows rows;
    for (const auto& row : kExampleRows)
        rows.emplace_back(std::begin(row), std::end(row));
    return rows;
}

TEST_F(WriterOutput, ExamplePictureGivesTheExampleFileExactly) {
    makeGreyBitmap(&bitmap_, exampleRows(), 6, VIEW_TOP_DOWN);
    ASSERT_EQ(save(), RC_OK);
    EXPECT_EQ(readBytes(path_), kExampleFile);
}

// The old file is far longer than the new one; if the writer opened it without emptying it, the
// extra x bytes would follow showpage.
TEST_F(WriterOutput, SavingOverALongerFileLeavesNoStaleTail) {
    writeBytes(path_, std::string(100000, 'x'));
    makeGreyBitmap(&bitmap_, exampleRows(), 6, VIEW_TOP_DOWN);
    ASSERT_EQ(save(), RC_OK);
    EXPECT_EQ(readBytes(path_), kExampleFile);
}

// A picture size and view with the layout expected from it. digitsPerLine describes one row and is
// repeated for each row.
struct Shape {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t viewPerspective;
    // For example, 130 pixels are 97.5 points and become 97; 1 pixel becomes 0.
    int32_t widthPoints; // 0.75 point per pixel, truncated
    int32_t heightPoints;
    std::vector<size_t> digitsPerLine; // the data lines of one row
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

class WriterShapes : public WriterOutput, public testing::WithParamInterface<Shape> {};

// Byte (x, y) of the stored picture; every value 0..255 turns up in wide rows.
uint8_t sampleAt(int32_t x, int32_t y) {
    // The cast keeps the sum modulo 256. The step of 37 makes neighbouring rows differ, so swapped
    // rows are noticed: row 0 starts with 00, row 1 with 25, row 2 with 4A in hexadecimal.
    return static_cast<uint8_t>(x + 37 * y);
}

TEST_P(WriterShapes, HeaderDataLinesAndTrailerAreRight) {
    const Shape& shape = GetParam();
    Rows stored(static_cast<size_t>(shape.height));
    for (int32_t y = 0; y < shape.height; ++y)
        for (int32_t x = 0; x < shape.width; ++x)
            stored[static_cast<size_t>(y)].push_back(sampleAt(x, y));
    makeGreyBitmap(&bitmap_, stored, shape.width, shape.viewPerspective);
    ASSERT_EQ(save(), RC_OK);

    std::vector<std::string> lines;
    ASSERT_TRUE(splitLines(readBytes(path_), &lines)) << "every line ends with CR LF";
    const size_t rowLines = shape.digitsPerLine.size();
    // 19 header lines, the data lines and 2 trailer lines. Width200 has 4 lines for each of 3
    // rows: 19 + 12 + 2 = 33.
    ASSERT_EQ(lines.size(), 19 + rowLines * static_cast<size_t>(shape.height) + 2);

    const std::string w = std::to_string(shape.width);
    const std::string h = std::to_string(shape.height);
    const std::string pw = std::to_string(shape.widthPoints);
    const std::string ph = std::to_string(shape.heightPoints);
    // These first eight lines hold the values that depend on the picture's size.
    const std::vector<std::string> header(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(header, (std::vector<std::string>{
                          "%!PS-Adobe-3.0 EPSF-3.0", "%%TemplateBox:0 0 " + w + " " + h,
                          "%%BoundingBox: 0 0 " + pw + " " + ph, "%%PageOrigin:0 0",
                          "/width " + w + " def", "/height " + h + " def",
                          "/pixwidth " + pw + " def", "/pixheight " + ph + " def"}));
    EXPECT_EQ(lines[18], "dopic");
    EXPECT_EQ(lines[lines.size() - 2], "%%Trailer");
    EXPECT_EQ(lines.back(), "showpage");

    // Rows appear top row first, each cut into lines of the expected lengths.
    for (int32_t fileRow = 0; fileRow < shape.height; ++fileRow) {
        // For BottomUp with 3 rows, file row 0 must be stored row 2. Any view other than
        // VIEW_BOTTOM_UP is expected in storage order.
        const int32_t storedRow =
            shape.viewPerspective == VIEW_BOTTOM_UP ? shape.height - 1 - fileRow : fileRow;
        std::string digits;
        for (size_t i = 0; i < rowLines; ++i) {
            const std::string& line = lines[19 + static_cast<size_t>(fileRow) * rowLines + i];
            EXPECT_EQ(line.size(), shape.digitsPerLine[i]) << "row " << fileRow << " line " << i;
            digits += line;
        }
        // The row's lines are joined first, so the digits are compared whatever the line breaks,
        // which were checked above.
        EXPECT_EQ(digits, hexOf(stored[static_cast<size_t>(storedRow)])) << "row " << fileRow;
    }
}

// A line holds at most 60 bytes, 120 digits, and the row end is a line of its own even when
// nothing is left: 60 bytes give 120 and 0 digits, 61 give 120 and 2, and an empty row gives one
// empty line. Height0 has no rows, so its digitsPerLine adds no lines.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WriterShapes,
    testing::Values(
        Shape{"Width0", 0, 2, VIEW_TOP_DOWN, 0, 1, {0}},
        Shape{"Width60", 60, 2, VIEW_TOP_DOWN, 45, 1, {120, 0}},
        Shape{"Width61", 61, 2, VIEW_TOP_DOWN, 45, 1, {120, 2}},
        Shape{"Width200", 200, 3, VIEW_TOP_DOWN, 150, 2, {120, 120, 120, 40}},
        Shape{"Width256EveryByte", 256, 1, VIEW_TOP_DOWN, 192, 0, {120, 120, 120, 120, 32}},
        Shape{"Height0", 7, 0, VIEW_TOP_DOWN, 5, 0, {14}},
        Shape{"Height1", 5, 1, VIEW_TOP_DOWN, 3, 0, {10}},
        Shape{"OnePixel", 1, 1, VIEW_TOP_DOWN, 0, 0, {2}},
        Shape{"BottomUp", 6, 3, VIEW_BOTTOM_UP, 4, 2, {12}},
        Shape{"BottomUpWide", 130, 4, VIEW_BOTTOM_UP, 97, 3, {120, 120, 20}},
        Shape{"OtherPerspectiveIsTopDown", 3, 4, 2, 2, 3, {6}}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

} // namespace
} // namespace save_test
