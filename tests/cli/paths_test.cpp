// The path a file takes through the filter chain, as info names it, and how --no-postscript
// and --render change it, on files made at test time by the tool itself, pnmtops, epstool and
// libtiff: a native decode (the EPS module, the raster module, the TIFF filter), a DOS EPS
// preview, or a rendering by the PostScript filter.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Files the loader of each run opened, from the dynamic loader's own report.
class LoaderLog {
  public:
    explicit LoaderLog(const ScratchDir& dir) : prefix_(dir.path("loader")) {
        setenv("LD_DEBUG", "files", 1);
        setenv("LD_DEBUG_OUTPUT", prefix_.c_str(), 1);
    }
    ~LoaderLog() {
        unsetenv("LD_DEBUG");
        unsetenv("LD_DEBUG_OUTPUT");
    }
    // Everything logged so far (one file per process), removed once read.
    std::string take() const {
        std::string all;
        const std::filesystem::path dir = std::filesystem::path(prefix_).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("loader.", 0) != 0)
                continue;
            all += readBytes(entry.path().string());
            std::filesystem::remove(entry.path());
        }
        return all;
    }

  private:
    std::string prefix_;
};

class ToolPaths : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        const Picture grey = greyPicture(12, 9);
        writePnm(path("grey.pgm"), grey);
        ASSERT_EQ(runTool({"save", path("grey.pgm"), path("writer.eps")}).status, 0);
        ASSERT_EQ(std::system(("pnmtops -noturn -nocenter " + path("grey.pgm") + " > " +
                               path("pnmtops.eps") + " 2>/dev/null")
                                  .c_str()),
                  0);
        writeBytes(path("vector.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n"
                                       "2 setlinewidth 0 0 moveto 40 30 lineto stroke\n"
                                       "showpage\n");
        ASSERT_EQ(std::system(("epstool --quiet --add-tiff-preview --device tiffg3 " +
                               path("vector.eps") + " " + path("dos.eps") + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        writeTiff(path("grey.tif"), grey, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string& name) { return dir_->path(name); }

    static ScratchDir* dir_;
};

ScratchDir* ToolPaths::dir_ = nullptr;

// The first line of info's text report.
std::string infoLine(const std::vector<std::string>& args) {
    const ToolRun run = runTool(args);
    return run.out.substr(0, run.out.find('\n'));
}

TEST_F(ToolPaths, InfoNamesThePathAndTheOptionsChangeIt) {
    const std::string native = "path native";
    const std::string rendered = "filter VANTRICE.DLL, path rendered by VANTRICE.DLL";
    const std::string refused = "filter none";
    const struct {
        const char* file;
        std::string plain;        // info's first line ends so
        std::string noPostScript; // with --no-postscript
        std::string render;       // with --render
        std::string format;       // the record's format code, named, without options
    } cases[] = {
        {"writer.eps", "filter libepsfilter.so, " + native, "filter libepsfilter.so, " + native,
         rendered, "format 16 (FMT_EPS_HEXIMAGE)"},
        {"pnmtops.eps", "filter libepsraster.so, " + native, "filter libepsraster.so, " + native,
         rendered, "format 104 (FMT_EPS_RASTER)"},
        {"vector.eps", rendered, refused, rendered, "format 102 (FMT_POSTSCRIPT)"},
        {"dos.eps", "filter libepsfilter.so, path rendered by VANTRICE.DLL",
         "filter libepsfilter.so, path preview read by QUELLOR.DLL",
         "filter libepsfilter.so, path rendered by VANTRICE.DLL",
         "format 300 (FMT_EPS_POSTSCRIPT)"},
        {"grey.tif", "filter QUELLOR.DLL, " + native, "filter QUELLOR.DLL, " + native,
         "filter QUELLOR.DLL, " + native, "format 101 (FMT_TIFF)"},
    };
    const auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = path(c.file);
        const ToolRun plain = runTool({"info", file});
        EXPECT_TRUE(endsWith(plain.out.substr(0, plain.out.find('\n')), c.plain)) << plain.out;
        EXPECT_NE(plain.out.find("\n  " + c.format + ", "), std::string::npos) << plain.out;
        const std::string kept = infoLine({"info", "--no-postscript", file});
        EXPECT_TRUE(endsWith(kept, c.noPostScript)) << kept;
        const std::string forced = infoLine({"info", "--render", file});
        EXPECT_TRUE(endsWith(forced, c.render)) << forced;
    }

    const ToolRun json = runTool({"info", "--json", "--no-postscript", path("dos.eps")});
    EXPECT_NE(json.out.find("\"filter\": \"libepsfilter.so\", \"path\": \"preview\", "
                            "\"reader\": \"QUELLOR.DLL\""),
              std::string::npos)
        << json.out;
}

TEST_F(ToolPaths, NoPostScriptNeverLoadsTheInterpreterAndRefusesWhatNeedsIt) {
    LoaderLog loader(*dir_);
    for (const char* file : {"writer.eps", "pnmtops.eps", "dos.eps", "grey.tif"}) {
        const ToolRun run = runTool({"load", "--no-postscript", path(file), path("out.ppm")});
        EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    }
    const ToolRun refused = runTool({"load", "--no-postscript", path("vector.eps"), path("v.ppm")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "epsfilter: " + path("vector.eps") +
                               ": needs PostScript rendering (without --no-postscript)\n");
    EXPECT_FALSE(std::filesystem::exists(path("v.ppm")));
    const std::string loaded = loader.take();
    ASSERT_NE(loaded.find("QUELLOR.DLL"), std::string::npos) << "the loader's log is read";
    EXPECT_EQ(loaded.find("VANTRICE.DLL"), std::string::npos);
    EXPECT_EQ(loaded.find("libgs"), std::string::npos);

    // The DOS EPS file comes through its preview, as --skip-postscript reads it.
    ASSERT_EQ(runTool({"load", "--no-postscript", path("dos.eps"), path("kept.pgm")}).status, 0);
    ASSERT_EQ(runTool({"load", "--skip-postscript", path("dos.eps"), path("skip.pgm")}).status, 0);
    EXPECT_EQ(readBytes(path("kept.pgm")), readBytes(path("skip.pgm")));
    (void)loader.take();
}

TEST_F(ToolPaths, RenderDrawsANativePictureAtThePagesResolution) {
    // pnmtops puts a pixel on each point: the page of 12 x 9 points renders at the PostScript
    // filter's 96 dots per inch to 16 x 12 pixels, the native decode keeps the image's 12 x 9.
    ASSERT_EQ(runTool({"load", path("pnmtops.eps"), path("native.pgm")}).status, 0);
    ASSERT_EQ(runTool({"load", "--render", path("pnmtops.eps"), path("rendered.ppm")}).status, 0);
    const DecodedPnm native = readPnm(path("native.pgm"));
    const DecodedPnm rendered = readPnm(path("rendered.ppm"));
    EXPECT_EQ(native.width, 12);
    EXPECT_EQ(native.height, 9);
    EXPECT_EQ(rendered.magic, "P6") << "the PostScript filter's RGB page";
    EXPECT_EQ(rendered.width, 16) << "12 points at 96 dpi";
    EXPECT_EQ(rendered.height, 12);

    // A resolution or a size asked for renders as --render does.
    ASSERT_EQ(runTool({"load", "--dpi", "144", path("pnmtops.eps"), path("dpi.ppm")}).status, 0);
    EXPECT_EQ(readPnm(path("dpi.ppm")).width, 24);
    EXPECT_EQ(readPnm(path("dpi.ppm")).height, 18);
    EXPECT_NE(infoLine({"info", "--width", "30", path("pnmtops.eps")})
                  .find("path rendered by VANTRICE.DLL"),
              std::string::npos);

    const struct {
        std::vector<std::string> options;
        const char* message;
    } conflicts[] = {
        {{"--render", "--no-postscript"}, "--render needs the PostScript interpreter"},
        {{"--no-postscript", "--dpi", "100"}, "--dpi, --width and --height render the file"},
        {{"--height", "10", "--no-postscript"}, "--dpi, --width and --height render the file"},
    };
    for (const auto& c : conflicts) {
        std::vector<std::string> args{"load"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {path("pnmtops.eps"), path("both.ppm")});
        const ToolRun both = runTool(args);
        EXPECT_EQ(both.status, 2) << c.message;
        EXPECT_NE(both.err.find(c.message), std::string::npos) << both.err;
    }

    // Without the PostScript filter --render cannot be honoured: the load says so instead of
    // decoding natively.
    const std::string modules = epsModuleAlone(*dir_);
    std::filesystem::copy_file(std::string(EPS_FILTER_DIR) + "/libepsraster.so",
                               modules + "/libepsraster.so");
    const ToolRun alone =
        runTool({"--filters", modules, "load", "--render", path("pnmtops.eps"), path("alone.ppm")});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("cannot render: VANTRICE.DLL (not in the filter directory)"),
              std::string::npos)
        << alone.err;
    EXPECT_FALSE(std::filesystem::exists(path("alone.ppm")));
}

} // namespace
} // namespace clitest
