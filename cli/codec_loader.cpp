// The tool's PNG and TIFF readers and PNG writer, from the codecs library, loaded the first
// time one of them is needed (see cli/codecs/codecs.h).
#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "cli/codecs/codecs.h"
#include "cli/image_reader.h"
#include "cli/image_writer.h"
#include "cli/tool.h"

// Set by the build: the codecs library's directory in the installed layout, from the tool's.
#ifndef EPS_INSTALLED_CODECS_DIR
#define EPS_INSTALLED_CODECS_DIR "../lib/epsfilter"
#endif

namespace {

constexpr int32_t kReasonBytes = 512;

struct Codecs {
    CodecReadPngEntry readPng = nullptr;
    CodecReadTiffEntry readTiff = nullptr;
    CodecWriteTiffEntry writeTiff = nullptr;
    CodecMakeTiffPreviewEntry makeTiffPreview = nullptr;
    CodecPngBeginEntry pngBegin = nullptr;
    CodecPngRowEntry pngRow = nullptr;
    CodecPngEndEntry pngEnd = nullptr;
    std::string failure; // why the library is not there
};

// In LIBDIR/epsfilter/ of the installation, else in the build tree's lib/ beside bin/.
std::string libraryPath() {
    const std::string installed = besideTool(EPS_INSTALLED_CODECS_DIR "/" EPS_CODECS_FILE);
    const std::string built = besideTool("../lib/" EPS_CODECS_FILE);
    return access(installed.c_str(), F_OK) == 0 || access(built.c_str(), F_OK) != 0 ? installed
                                                                                    : built;
}

// Loaded once and kept until the tool exits.
const Codecs& codecs() {
    static const Codecs loaded = [] {
        Codecs c;
        const std::string path = libraryPath();
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* reason = dlerror();
            c.failure = "PNG and TIFF support not available: " +
                        std::string(reason != nullptr ? reason : path);
            return c;
        }
        c.readPng = reinterpret_cast<CodecReadPngEntry>(dlsym(library, "codecReadPng"));
        c.readTiff = reinterpret_cast<CodecReadTiffEntry>(dlsym(library, "codecReadTiff"));
        c.writeTiff = reinterpret_cast<CodecWriteTiffEntry>(dlsym(library, "codecWriteTiff"));
        c.makeTiffPreview =
            reinterpret_cast<CodecMakeTiffPreviewEntry>(dlsym(library, "codecMakeTiffPreview"));
        c.pngBegin = reinterpret_cast<CodecPngBeginEntry>(dlsym(library, "codecPngBegin"));
        c.pngRow = reinterpret_cast<CodecPngRowEntry>(dlsym(library, "codecPngRow"));
        c.pngEnd = reinterpret_cast<CodecPngEndEntry>(dlsym(library, "codecPngEnd"));
        if (c.readPng == nullptr || c.readTiff == nullptr || c.writeTiff == nullptr ||
            c.makeTiffPreview == nullptr || c.pngBegin == nullptr || c.pngRow == nullptr ||
            c.pngEnd == nullptr)
            c.failure = "PNG and TIFF support not available: " + path + " lacks an entry point";
        return c;
    }();
    return loaded;
}

bool finish(int32_t result, const char* reason, std::string* error) {
    if (result == 1)
        return true;
    *error = reason[0] != 0 ? reason : "failed";
    return false;
}

} // namespace

bool readPng(std::FILE* stream, BitmapRecord* bitmap, ImageFacts* facts, std::string* error) {
    const Codecs& c = codecs();
    if (c.readPng == nullptr) {
        *error = c.failure;
        return false;
    }
    char reason[kReasonBytes] = "";
    return finish(c.readPng(stream, bitmap, facts, reason, kReasonBytes), reason, error);
}

bool readTiff(const std::string& path, BitmapRecord* bitmap, ImageFacts* facts,
              std::string* error) {
    const Codecs& c = codecs();
    if (c.readTiff == nullptr) {
        *error = c.failure;
        return false;
    }
    char reason[kReasonBytes] = "";
    return finish(c.readTiff(path.c_str(), bitmap, facts, reason, kReasonBytes), reason, error);
}

namespace {

// The library's row-by-row PNG writer; one left unfinished is released with its file incomplete.
class CodecPngRows : public ImageRowWriter {
  public:
    CodecPngRows(const Codecs& codecs, CodecPngWriter* png) : codecs_(codecs), png_(png) {}
    ~CodecPngRows() override {
        if (png_ != nullptr)
            codecs_.pngEnd(png_, 0, nullptr, 0);
    }

    bool row(const uint8_t* stored, std::string* error) override {
        char reason[kReasonBytes] = "";
        return ::finish(codecs_.pngRow(png_, stored, reason, kReasonBytes), reason, error);
    }

    bool finish(std::string* error) override {
        char reason[kReasonBytes] = "";
        CodecPngWriter* png = png_;
        png_ = nullptr;
        return ::finish(codecs_.pngEnd(png, 1, reason, kReasonBytes), reason, error);
    }

  private:
    const Codecs& codecs_;
    CodecPngWriter* png_;
};

} // namespace

std::unique_ptr<ImageRowWriter> startPng(const BitmapRecord& format, std::FILE* stream,
                                         PngLevel level, std::string* error) {
    const Codecs& c = codecs();
    if (c.pngBegin == nullptr) {
        *error = c.failure;
        return nullptr;
    }
    char reason[kReasonBytes] = "";
    CodecPngWriter* png =
        c.pngBegin(&format, stream, static_cast<int32_t>(level), reason, kReasonBytes);
    if (png == nullptr) {
        finish(0, reason, error);
        return nullptr;
    }
    return std::make_unique<CodecPngRows>(c, png);
}

bool writeTiff(const BitmapRecord& bitmap, std::FILE* stream, std::string* error) {
    const Codecs& c = codecs();
    if (c.writeTiff == nullptr) {
        *error = c.failure;
        return false;
    }
    char reason[kReasonBytes] = "";
    return finish(c.writeTiff(&bitmap, stream, reason, kReasonBytes), reason, error);
}

int32_t encodeTiffPreview(FilterSaveParams* rows, int32_t longSide, bool packBits,
                          int32_t dotsPerInch, uint8_t** bytes, int32_t* length,
                          std::string* error) {
    const Codecs& c = codecs();
    if (c.makeTiffPreview == nullptr) {
        *error = c.failure;
        return RC_FAILURE;
    }
    return c.makeTiffPreview(rows, longSide, packBits ? 1 : 0, dotsPerInch, bytes, length);
}
