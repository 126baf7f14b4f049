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
    CodecOpenPngRowsEntry openPngRows = nullptr;
    CodecOpenTiffRowsEntry openTiffRows = nullptr;
    CodecRowsFormatEntry rowsFormat = nullptr;
    CodecRowsNextEntry rowsNext = nullptr;
    CodecRowsRestartEntry rowsRestart = nullptr;
    CodecRowsCloseEntry rowsClose = nullptr;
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

template <typename Entry> Entry entry(void* library, const char* name) {
    return reinterpret_cast<Entry>(dlsym(library, name));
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
        c.openPngRows = entry<CodecOpenPngRowsEntry>(library, "codecOpenPngRows");
        c.openTiffRows = entry<CodecOpenTiffRowsEntry>(library, "codecOpenTiffRows");
        c.rowsFormat = entry<CodecRowsFormatEntry>(library, "codecRowsFormat");
        c.rowsNext = entry<CodecRowsNextEntry>(library, "codecRowsNext");
        c.rowsRestart = entry<CodecRowsRestartEntry>(library, "codecRowsRestart");
        c.rowsClose = entry<CodecRowsCloseEntry>(library, "codecRowsClose");
        c.writeTiff = entry<CodecWriteTiffEntry>(library, "codecWriteTiff");
        c.makeTiffPreview = entry<CodecMakeTiffPreviewEntry>(library, "codecMakeTiffPreview");
        c.pngBegin = entry<CodecPngBeginEntry>(library, "codecPngBegin");
        c.pngRow = entry<CodecPngRowEntry>(library, "codecPngRow");
        c.pngEnd = entry<CodecPngEndEntry>(library, "codecPngEnd");
        if (c.openPngRows == nullptr || c.openTiffRows == nullptr || c.rowsFormat == nullptr ||
            c.rowsNext == nullptr || c.rowsRestart == nullptr || c.rowsClose == nullptr ||
            c.writeTiff == nullptr || c.makeTiffPreview == nullptr || c.pngBegin == nullptr ||
            c.pngRow == nullptr || c.pngEnd == nullptr)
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

namespace {

// The library's row reader, its format and facts copied after each call that may change them.
class CodecRows : public ImageRows {
  public:
    CodecRows(const Codecs& codecs, CodecImageRows* rows) : codecs_(codecs), rows_(rows) {
        update();
    }
    ~CodecRows() override { codecs_.rowsClose(rows_); }

    bool next(uint8_t* row, std::string* error) override {
        char reason[kReasonBytes] = "";
        const bool read = finish(codecs_.rowsNext(rows_, row, reason, kReasonBytes), reason, error);
        update();
        return read;
    }
    bool restart(std::string* error) override {
        char reason[kReasonBytes] = "";
        const bool restarted =
            finish(codecs_.rowsRestart(rows_, reason, kReasonBytes), reason, error);
        update();
        return restarted;
    }

  private:
    void update() {
        int32_t grey = 0;
        codecs_.rowsFormat(rows_, &format_, &facts_, &grey);
        greyType_ = grey == 1;
    }

    const Codecs& codecs_;
    CodecImageRows* rows_;
};

template <typename Open>
std::unique_ptr<ImageRows> openCodecRows(const Open& open, std::string* error) {
    const Codecs& c = codecs();
    if (c.openPngRows == nullptr) {
        *error = c.failure;
        return nullptr;
    }
    char reason[kReasonBytes] = "";
    CodecImageRows* rows = open(c, reason);
    if (rows == nullptr) {
        finish(0, reason, error);
        return nullptr;
    }
    return std::make_unique<CodecRows>(c, rows);
}

} // namespace

std::unique_ptr<ImageRows> openPngRows(std::FILE* stream, std::string* error) {
    if (codecs().openPngRows == nullptr)
        std::fclose(stream); // the reader takes the stream in any case
    return openCodecRows(
        [&](const Codecs& c, char* reason) { return c.openPngRows(stream, reason, kReasonBytes); },
        error);
}

std::unique_ptr<ImageRows> openTiffRows(const std::string& path, std::string* error) {
    return openCodecRows(
        [&](const Codecs& c, char* reason) {
            return c.openTiffRows(path.c_str(), reason, kReasonBytes);
        },
        error);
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
