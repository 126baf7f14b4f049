// The PostScript filter module (VANTRICE.DLL) loaded once for a test suite, and the checks its
// tests share: a page compared with the gs command's, and no child process left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filters/common/sibling_formats.h"
#include "filters/common/sibling_results.h"
#include "host/failure_note.h"
#include "host/load_options.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/filters_postscript/ps_fixtures.h"
#include "tests/filters_tiff/sibling_harness.h"

namespace siblingtest {

// No child process of the filter's is left behind, running or unreaped.
bool noChildLeft();

class PostScriptSiblingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { module_ = openSibling("VANTRICE.DLL"); }
    void SetUp() override {
        ASSERT_NE(module_.info, nullptr) << "VANTRICE.DLL not found in " EPS_FILTER_DIR;
        ASSERT_NE(module_.load, nullptr);
        kernelTestReset();
    }
    void TearDown() override {
        kernelTestReset();
        EXPECT_TRUE(noChildLeft());
    }

    std::string writeProgram(const std::string& name, const std::string& text) {
        const std::string path = dir_.path(name);
        writeBytes(path, text);
        return path;
    }

    // fltLoad of path with these options.
    LoadResult loadWith(const std::string& path, LoadOptions options) {
        LoadControls controls;
        controls.options = &options;
        return loadFile(module_, path, controls);
    }

    // fltInfo and fltLoad with these settings equal the gs command's page: size and every
    // pixel.
    void expectRendersLikeGs(const std::string& path, const GsRendering& how = {});

    static SiblingModule module_;
    ScratchDir dir_;
};

} // namespace siblingtest
