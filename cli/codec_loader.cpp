// The tool's PNG and TIFF readers and writers, from the codecs libraries, each loaded the first
// time one of its entries is needed (see cli/codecs/codecs.h).
#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "cli/codecs/codecs.h"
#include "cli/image_reader.h"
#include "cli/image_writer.h"
#include "cli/tool.h"

// Set by the build: the codecs libraries' directory in the installed layout, from the tool's.
#ifndef EPS_INSTALLED_CODECS_DIR
#define EPS_INSTALLED_CODECS_DIR "../lib/epsfilter"
#endif

namespace {

// Capacity of the buffer that each reader and writer entry fills with its reason. The callers
// below start it as an empty string, so finish can tell when a library gave none.
constexpr int32_t kReasonBytes = 512;

// A library loaded once and kept until the tool exits; null with failure set when it is not
// there.
void* openLibrary(const std::string& file, const char* kind, std::string* failure) {
    // In LIBDIR/epsfilter/ of the installation, else in the build tree's lib/ beside bin/.
    const std::string installed = besideTool(EPS_INSTALLED_CODECS_DIR "/" + file);
    const std::string built = besideTool("../lib/" + file);
    // The installed path wins when it exists, and also when neither does, so a failed load is
    // reported against the installed location.
    const std::string path =
        access(installed.c_str(), F_OK) == 0 || access(built.c_str(), F_OK) != 0 ? installed
                                                                                 : built;
    // RTLD_NOW resolves every function here, so an unresolved dependency shows up as a load
    // failure and not in the middle of a conversion. RTLD_LOCAL keeps the codecRows* names, which
    // both libraries define, out of the global scope. Nothing calls dlclose, so the pointers taken
    // from the library stay valid.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null; the path then stands in as the reason.
        const char* reason = dlerror();
        *failure = std::string(kind) +
                   " support not available: " + std::string(reason != nullptr ? reason : path);
    }
    return library;
}

// Looks up one function and casts it to its type. missing is only ever raised, never cleared, so
// one flag set to false beforehand covers a whole run of lookups.
template <typename Entry> Entry entry(void* library, const char* name, bool* missing) {
    auto found = reinterpret_cast<Entry>(dlsym(library, name));
    *missing = *missing || found == nullptr;
    return found;
}

// The row reader entries every codecs library has.
struct RowsEntries {
    CodecRowsFormatEntry format = nullptr;
    CodecRowsNextEntry next = nullptr;
    CodecRowsRestartEntry restart = nullptr;
    CodecRowsCloseEntry close = nullptr;

    void find(void* library, bool* missing) {
        format = entry<CodecRowsFormatEntry>(library, "codecRowsFormat", missing);
        next = entry<CodecRowsNextEntry>(library, "codecRowsNext", missing);
        restart = entry<CodecRowsRestartEntry>(library, "codecRowsRestart", missing);
        close = entry<CodecRowsCloseEntry>(library, "codecRowsClose", missing);
    }
};

// The entries may be called only while failure is empty: after a failed load they are all null,
// and after an incomplete one some are.
struct PngCodecs {
    CodecOpenPngRowsEntry openRows = nullptr;
    RowsEntries rows;
    CodecPngBeginEntry begin = nullptr;
    CodecPngRowEntry row = nullptr;
    CodecPngEndEntry end = nullptr;
    std::string failure; // why the library is not there; empty when it is
};

struct TiffCodecs {
    CodecOpenTiffRowsEntry openRows = nullptr;
    RowsEntries rows;
    CodecWriteTiffEntry write = nullptr;
    CodecMakeTiffPreviewEntry makePreview = nullptr;
    std::string failure;
};

// Runs after the last lookup and turns the gathered flag into the failure text that callers test.
template <typename Codecs> void checkEntries(Codecs& c, bool missing, const char* kind) {
    if (missing)
        c.failure = std::string(kind) + " support not available: a library lacks an entry point";
}

// The static is initialised by the first call, once even with several threads. A failure is kept
// too, so later calls report the same reason without trying again. The returned reference stays
// good for the readers and writers that hold on to it.
const PngCodecs& pngCodecs() {
    static const PngCodecs loaded = [] {
        PngCodecs c;
        void* library = openLibrary(EPS_PNG_CODECS_FILE, "PNG", &c.failure);
        if (library == nullptr)
            return c;
        bool missing = false;
        c.openRows = entry<CodecOpenPngRowsEntry>(library, "codecOpenPngRows", &missing);
        c.rows.find(library, &missing);
        c.begin = entry<CodecPngBeginEntry>(library, "codecPngBegin", &missing);
        c.row = entry<CodecPngRowEntry>(library, "codecPngRow", &missing);
        c.end = entry<CodecPngEndEntry>(library, "codecPngEnd", &missing);
        checkEntries(c, missing, "PNG");
        return c;
    }();
    return loaded;
}

const TiffCodecs& tiffCodecs() {
    static const TiffCodecs loaded = [] {
        TiffCodecs c;
        void* library = openLibrary(EPS_TIFF_CODECS_FILE, "TIFF", &c.failure);
        if (library == nullptr)
            return c;
        bool missing = false;
        c.openRows = entry<CodecOpenTiffRowsEntry>(library, "codecOpenTiffRows", &missing);
        c.rows.find(library, &missing);
        c.write = entry<CodecWriteTiffEntry>(library, "codecWriteTiff", &missing);
        c.makePreview = entry<CodecMakeTiffPreviewEntry>(library, "codecMakeTiffPreview", &missing);
        checkEntries(c, missing, "TIFF");
        return c;
    }();
    return loaded;
}

// Turns an entry's result into a bool. Only 1 is success, and error is then left untouched; a
// result of 0 with an empty reason gives "failed".
bool finish(int32_t result, const char* reason, std::string* error) {
    if (result == 1)
        return true;
    *error = reason[0] != 0 ? reason : "failed";
    return false;
}

// A library's row reader, its format and facts copied after each call that may change them.
class CodecRows : public ImageRows {
  public:
    // Takes over rows and closes it in the destructor. entries is kept by reference, so it must
    // outlive the reader; openCodecRows passes the one inside the static table. The update makes
    // the format available before the first row is read.
    CodecRows(const RowsEntries& entries, CodecImageRows* rows) : entries_(entries), rows_(rows) {
        update();
    }
    ~CodecRows() override { entries_.close(rows_); }

    bool next(uint8_t* row, std::string* error) override {
        char reason[kReasonBytes] = "";
        const bool read = finish(entries_.next(rows_, row, reason, kReasonBytes), reason, error);
        // Done after a failed read as well, since the facts cover only what has been read so far.
        update();
        return read;
    }
    bool restart(std::string* error) override {
        char reason[kReasonBytes] = "";
        const bool restarted = finish(entries_.restart(rows_, reason, kReasonBytes), reason, error);
        update();
        return restarted;
    }

  private:
    // Refreshes the inherited format_, facts_ and greyType_.
    void update() {
        int32_t grey = 0;
        entries_.format(rows_, &format_, &facts_, &grey);
        greyType_ = grey == 1;
    }

    const RowsEntries& entries_;
    CodecImageRows* rows_;
};

// The steps PNG and TIFF share; open binds the source and calls the library's own entry. The
// failure test comes first because open would otherwise call through a null pointer.
template <typename Codecs, typename Open>
std::unique_ptr<ImageRows> openCodecRows(const Codecs& c, const Open& open, std::string* error) {
    if (!c.failure.empty()) {
        *error = c.failure;
        return nullptr;
    }
    char reason[kReasonBytes] = "";
    CodecImageRows* rows = open(reason);
    if (rows == nullptr) {
        // Called with 0 just to fill error, with "failed" if the library left no reason.
        finish(0, reason, error);
        return nullptr;
    }
    return std::make_unique<CodecRows>(c.rows, rows);
}

} // namespace

// Takes ownership of stream whatever the outcome. Without a usable library its open entry never
// runs, so the stream is closed here; otherwise that entry closes it, and a second fclose would be
// an error.
std::unique_ptr<ImageRows> openPngRows(std::FILE* stream, std::string* error) {
    const PngCodecs& c = pngCodecs();
    if (!c.failure.empty())
        std::fclose(stream); // the reader takes the stream in any case
    return openCodecRows(
        c, [&](char* reason) { return c.openRows(stream, reason, kReasonBytes); }, error);
}

std::unique_ptr<ImageRows> openTiffRows(const std::string& path, std::string* error) {
    const TiffCodecs& c = tiffCodecs();
    return openCodecRows(
        c, [&](char* reason) { return c.openRows(path.c_str(), reason, kReasonBytes); }, error);
}

namespace {

// The library's row-by-row PNG writer; one left unfinished is released with its file incomplete.
class CodecPngRows : public ImageRowWriter {
  public:
    CodecPngRows(const PngCodecs& codecs, CodecPngWriter* png) : codecs_(codecs), png_(png) {}
    ~CodecPngRows() override {
        // No one is left to read a reason here, so none is asked for.
        if (png_ != nullptr)
            codecs_.end(png_, 0, nullptr, 0);
    }

    bool row(const uint8_t* stored, std::string* error) override {
        char reason[kReasonBytes] = "";
        // The :: is needed because the member finish hides the function of that name.
        return ::finish(codecs_.row(png_, stored, reason, kReasonBytes), reason, error);
    }

    bool finish(std::string* error) override {
        char reason[kReasonBytes] = "";
        CodecPngWriter* png = png_;
        // Cleared before the call because the end entry releases the writer even when it fails;
        // the destructor would otherwise release it again. No row may follow.
        png_ = nullptr;
        return ::finish(codecs_.end(png, 1, reason, kReasonBytes), reason, error);
    }

  private:
    const PngCodecs& codecs_;
    CodecPngWriter* png_;
};

} // namespace

// Unlike openPngRows, this leaves stream open when the library is unavailable.
std::unique_ptr<ImageRowWriter> startPng(const BitmapRecord& format, std::FILE* stream,
                                         PngLevel level, const CodecResolution& resolution,
                                         std::string* error) {
    const PngCodecs& c = pngCodecs();
    if (!c.failure.empty()) {
        *error = c.failure;
        return nullptr;
    }
    char reason[kReasonBytes] = "";
    CodecPngWriter* png =
        c.begin(&format, stream, static_cast<int32_t>(level), &resolution, reason, kReasonBytes);
    if (png == nullptr) {
        finish(0, reason, error);
        return nullptr;
    }
    return std::make_unique<CodecPngRows>(c, png);
}

// resolution may be null, and none is then recorded.
bool writeTiff(const BitmapRecord& bitmap, std::FILE* stream, const CodecResolution* resolution,
               std::string* error) {
    const TiffCodecs& c = tiffCodecs();
    if (!c.failure.empty()) {
        *error = c.failure;
        return false;
    }
    char reason[kReasonBytes] = "";
    return finish(c.write(&bitmap, stream, resolution, reason, kReasonBytes), reason, error);
}

// Returns a result code, not a bool. error is set only when the library is unavailable, and bytes
// and length are then left untouched; a failure inside makePreview is told by the code alone.
int32_t encodeTiffPreview(FilterSaveParams* rows, int32_t longSide, bool packBits,
                          int32_t dotsPerInch, uint8_t** bytes, int32_t* length,
                          std::string* error) {
    const TiffCodecs& c = tiffCodecs();
    if (!c.failure.empty()) {
        *error = c.failure;
        return RC_FAILURE;
    }
    return c.makePreview(rows, longSide, packBits ? 1 : 0, dotsPerInch, bytes, length);
}
