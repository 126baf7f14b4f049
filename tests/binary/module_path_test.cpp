// The module finds its siblings beside its real file, however it was loaded, and frees them
// when it is unloaded.
#include <unistd.h>

#include <filesystem>

#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

const char* const kFiles[] = {"libepsfilter.so", "VANTRICE.DLL", "QUELLOR.DLL", "DRUMBEY.DLL"};

// A fresh copy of the module and its doubles, so that this test loads them anew.
std::string freshModuleDirectory(const std::string& name) {
    const std::string dir = realPath(scratchDir(name));
    for (const char* file : kFiles)
        copyFile(fixtureDir("doubles") + "/" + file, dir + "/" + file);
    return dir;
}

class BinaryModulePath : public BinaryTest {
  protected:
    void TearDown() override {
        (void)chdir(startDirectory_.c_str());
        BinaryTest::TearDown();
    }

    // Probes a file with a TIFF preview from a directory that holds no siblings.
    void expectTiffFound(const LoadedModule& module) {
        const std::string elsewhere = scratchDir("elsewhere");
        const std::string path = elsewhere + "/file.eps";
        writeBytes(path, binaryEps({"", "", tiffSection()}));
        ASSERT_EQ(chdir(elsewhere.c_str()), 0);
        FileInfoRecord info{};
        ProbeRun run;
        probe(module, path, &info, nullptr, &run);
        EXPECT_EQ(run.result, RC_OK);
        EXPECT_EQ(info.format, FMT_EPS_TIFF_PREVIEW);
        EXPECT_EQ(currentDirectory(), realPath(elsewhere));
        ASSERT_EQ(chdir(startDirectory_.c_str()), 0);
    }
};

TEST_F(BinaryModulePath, LoadedThroughARelativePath) {
    const std::string dir = freshModuleDirectory("relative");
    const std::filesystem::path where(dir);
    ASSERT_EQ(chdir(where.parent_path().c_str()), 0);
    LoadedModule module("./" + where.filename().string() + "/libepsfilter.so");
    ASSERT_EQ(chdir(startDirectory_.c_str()), 0);
    ASSERT_TRUE(module.ok());

    const int32_t unloads = sibling(1).lifecycle.unloads;
    expectTiffFound(module);
    EXPECT_EQ(std::string(sibling(1).lifecycle.cwdAtLoad), dir);

    // Unloading the module frees the sibling it loaded.
    module.close();
    EXPECT_EQ(sibling(1).lifecycle.unloads, unloads + 1);
}

TEST_F(BinaryModulePath, LoadedThroughASymbolicLink) {
    const std::string dir = freshModuleDirectory("linked");
    const std::string links = scratchDir("links");
    const std::string link = links + "/eps.so";
    ASSERT_EQ(symlink((dir + "/libepsfilter.so").c_str(), link.c_str()), 0);
    LoadedModule module(link);
    ASSERT_TRUE(module.ok());
    expectTiffFound(module);
    EXPECT_EQ(std::string(sibling(1).lifecycle.cwdAtLoad), dir);
}

} // namespace
} // namespace binary_test
