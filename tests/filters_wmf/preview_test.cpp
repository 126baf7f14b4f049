// The bitmap previews that epstool writes into DOS EPS files, made at test time from a small
// EPS picture: loaded from the extracted metafile and from inside the EPS file through a
// section window, every pixel equals the bitmap in the metafile (read by the test itself)
// and, where Ghostscript has a device of the same depth, the page Ghostscript renders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// 61 x 43 points: an odd width, so every depth's rows carry padding; colours and shapes that
// tell left from right and top from bottom.
const char kPicture[] = "%!PS-Adobe-3.0 EPSF-3.0\n"
                        "%%BoundingBox: 0 0 61 43\n"
                        "%%EndComments\n"
                        "0 1 60 { /x exch def x 60 div 0.3 1 x 60 div sub setrgbcolor\n"
                        "  x 0 1 43 rectfill } for\n"
                        "1 0 0 setrgbcolor 5 30 20 8 rectfill\n"
                        "0 0 1 setrgbcolor 40 5 10 25 rectfill\n"
                        "0.5 setgray 28 12 moveto 34 2 lineto 22 2 lineto fill\n"
                        "showpage\n"
                        "%%EOF\n";

struct PreviewCase {
    const char* name;
    const char* epstoolOptions;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel; // of the bitmap in the metafile
    const char* gsDevice; // renders the same pixels, or null
    int32_t resolution;
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

const PreviewCase kPreviewCases[] = {
    {"Colour72dpi", "", 61, 43, 24, "ppmraw", 72},
    {"Colour150dpi", "--dpi 150", 127, 90, 24, "ppmraw", 150},
    {"Grey", "--device bmpgray", 61, 43, 8, nullptr, 72},
    {"Mono", "--device bmpmono", 61, 43, 1, "pbmraw", 72},
};

// The kernel's open, seek and close exchanged so that one section of a file reads as a whole
// file, as the EPS module presents a preview to its sibling.
struct TestWindow {
    KernelOpenOp openOp;
    KernelSeekOp seekOp;
    KernelCloseOp closeOp;
    uintptr_t openData;
    uintptr_t seekData;
    uintptr_t closeData;
    KernelHandle handle;
    int32_t offset;
    int32_t length;
    int32_t closes;

    static TestWindow* of(uintptr_t data) { return reinterpret_cast<TestWindow*>(data); }
    static KernelHandle open(const char16_t*, int32_t, int32_t, uintptr_t data) {
        TestWindow* w = of(data);
        (void)w->seekOp(w->handle, w->offset, KERNEL_SEEK_SET, w->seekData);
        return w->handle;
    }
    static int32_t seek(KernelHandle, int32_t offset, int32_t origin, uintptr_t data) {
        TestWindow* w = of(data);
        int32_t target = offset;
        if (origin == KERNEL_SEEK_SET)
            target = w->offset + offset;
        else if (origin == KERNEL_SEEK_END)
            target = w->offset + w->length + offset;
        const int32_t position =
            w->seekOp(w->handle, target,
                      origin == KERNEL_SEEK_CUR ? KERNEL_SEEK_CUR : KERNEL_SEEK_SET, w->seekData);
        return position - w->offset;
    }
    static int32_t close(KernelHandle, uintptr_t data) {
        ++of(data)->closes;
        return 0;
    }
    void exchange() {
        (void)kernelRedirectIO(&openOp, nullptr, nullptr, &seekOp, &closeOp, &openData, nullptr,
                               nullptr, &seekData, &closeData);
    }
};

class WmfPreviewTest : public WmfTest, public testing::WithParamInterface<PreviewCase> {
  protected:
    void SetUp() override {
        WmfTest::SetUp();
        if (!toolAvailable("epstool") || !toolAvailable("gs"))
            GTEST_SKIP() << "epstool and gs make the previews (scripts/setup.sh installs them)";
        const PreviewCase& c = GetParam();
        eps_ = scratchPath(std::string(c.name) + ".eps");
        dosEps_ = scratchPath(std::string(c.name) + "_preview.eps");
        wmf_ = scratchPath(std::string(c.name) + ".wmf");
        writeBytes(eps_, Bytes(kPicture, kPicture + sizeof kPicture - 1));
        ASSERT_TRUE(run("epstool --add-metafile-preview " + std::string(c.epstoolOptions) + " " +
                        eps_ + " " + dosEps_));
        ASSERT_TRUE(run("epstool --extract-preview " + dosEps_ + " " + wmf_));
    }

    std::string eps_, dosEps_, wmf_;
};

TEST_P(WmfPreviewTest, LoadsTheEmbeddedBitmapExactly) {
    const PreviewCase& c = GetParam();
    const Image embedded = decodeFirstBitmap(readBytes(wmf_));
    ASSERT_EQ(embedded.width, c.width);
    ASSERT_EQ(embedded.height, c.height);

    const Probe probe = probeFile(wmf_);
    ASSERT_EQ(probe.result, RC_OK);
    EXPECT_EQ(probe.info.width, c.width);
    EXPECT_EQ(probe.info.height, c.height);
    EXPECT_EQ(probe.info.bitsPerPixel, 24);

    const Load load = loadFile(wmf_);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(firstDifference(load.image, embedded), "");

    if (c.gsDevice != nullptr) {
        const std::string rendered = scratchPath(std::string(c.name) + ".pnm");
        ASSERT_TRUE(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + std::string(c.gsDevice) +
                        " -r" + std::to_string(c.resolution) + " -g" + std::to_string(c.width) +
                        "x" + std::to_string(c.height) + " -sOutputFile=" + rendered + " " + eps_));
        EXPECT_EQ(firstDifference(load.image, readPnm(rendered)), "");
    }
}

// The metafile read where it lies inside the EPS file, through a window on the kernel's file
// operations: the filter reaches the section only through the kernel, from position 0 of the
// window, and neither call closes the caller's handle.
TEST_P(WmfPreviewTest, LoadsInsideASectionWindow) {
    const Bytes file = readBytes(dosEps_);
    const Section section = wmfSection(file);
    ASSERT_GT(section.length, 0u);
    const Image expected = decodeFirstBitmap(readBytes(wmf_));

    const std::u16string name = wide(dosEps_);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    ASSERT_NE(handle, KERNEL_NO_HANDLE);
    TestWindow window{TestWindow::open,
                      TestWindow::seek,
                      TestWindow::close,
                      0,
                      0,
                      0,
                      handle,
                      static_cast<int32_t>(section.offset),
                      static_cast<int32_t>(section.length),
                      0};
    window.openData = window.seekData = window.closeData = reinterpret_cast<uintptr_t>(&window);
    (void)kernelSeek(handle, 100, KERNEL_SEEK_SET); // the probe starts wherever the handle is

    FileInfoRecord info{};
    FilterInfoParams infoParams{handle, &info, nullptr};
    window.exchange();
    const int32_t infoResult = sibling().info(&infoParams);
    window.exchange();
    ASSERT_EQ(infoResult, RC_OK);
    EXPECT_EQ(info.width, expected.width);
    EXPECT_EQ(info.height, expected.height);

    Image image = makeImage(info.width, info.height, 0);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    FilterLoadParams loadParams{};
    loadParams.fileName = u"any name: the window hands over its own handle";
    loadParams.bitmap = &bitmap;
    loadParams.rowCallback = [](FileInfoRecord*, BitmapRecord*, const uint8_t* row, uint32_t,
                                int32_t rowIndex, int32_t, uintptr_t data) -> int32_t {
        auto* target = reinterpret_cast<Image*>(data);
        std::copy(row, row + target->width * 3, target->rgb.begin() + rowIndex * target->width * 3);
        return RC_OK;
    };
    loadParams.userData = reinterpret_cast<uintptr_t>(&image);
    loadParams.fileInfo = &info;
    window.exchange();
    const int32_t loadResult = sibling().load(&loadParams);
    window.exchange();
    kernelFreeBitmap(&bitmap);
    EXPECT_EQ(loadResult, RC_OK);
    EXPECT_EQ(firstDifference(image, expected), "");
    EXPECT_EQ(window.closes, 1) << "the load closes what it opened, and only that";

    // The handle is still the caller's and still open.
    uint8_t magic[4] = {};
    EXPECT_EQ(kernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
    EXPECT_EQ(kernelRead(handle, magic, 4), 4);
    EXPECT_EQ(magic[0], 0xC5);
    EXPECT_EQ(kernelClose(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Epstool, WmfPreviewTest, testing::ValuesIn(kPreviewCases),
                         [](const testing::TestParamInfo<PreviewCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace wmf_test
