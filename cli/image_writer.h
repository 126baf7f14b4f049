// Writes a kernel bitmap's picture as PNG, PGM, PPM, PNM, PAM or TIFF, chosen by the output's
// extension or by name: the whole of a loaded bitmap, or (all but TIFF) row by row as a filter
// delivers them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output_file.h"

#include "cli/codecs/codecs.h"
#include "cli/codecs/png/png_level.h"
#include "eps/filter/filter_types.h"

enum class OutputType { Unknown, Png, Pgm, Ppm, Pnm, Pam, Tiff };

// The part of the file name after its last dot, in lower case; empty when there is none.
std::string extensionOf(const std::string& path);
// By the extension, ignoring case.
OutputType outputTypeOf(const std::string& path);
// By a type's name as --to takes it ("png", "tiff", ...), ignoring case.
OutputType outputTypeNamed(const std::string& name);
// The names outputTypeNamed knows, and the same as text, each after before: "png, pgm, ...,
// tif or tiff".
std::vector<std::string> outputTypeList();
std::string outputTypeNames(const std::string& before = "");
// The extension a file of that type gets ("png", "tif", ...).
std::string outputExtension(OutputType type);

// What an output is told beside the picture itself.
struct OutputFacts {
    PngLevel pngLevel = PngLevel::Fast;
    // The resolution the picture was drawn at, for PNG and TIFF to record (the netpbm types
    // have no place for it); zero when not known, as for a picture decoded at its own size.
    CodecResolution resolution{0.0, 0.0};
    // The input's name, for messages about the picture; empty: "the image".
    std::string source;
};

// Checks that a filter left a bitmap the writers can read: a known depth and sample layout, and
// (bitmapIsReadable) storage whose rows hold their pixels. False with the reason.
bool bitmapFormatIsReadable(const BitmapRecord& bitmap, std::string* error);
bool bitmapIsReadable(const BitmapRecord& bitmap, std::string* error);

// One image file's rows, written in display order as the bitmap stores them.
class ImageRowWriter {
  public:
    virtual ~ImageRowWriter() = default;
    virtual bool row(const uint8_t* stored, std::string* error) = 0;
    // After the last row.
    virtual bool finish(std::string* error) = 0;
};

// Whether type is written row by row (every type but TIFF, whose writer takes the whole picture).
bool writtenByRows(OutputType type);
// Writers of format's picture (size, depth, sample layout, palette; its rows are not read) to
// stream; null with the reason. PGM takes grey data (bitmapIsGrey) and any other picture whose
// every pixel turns out grey: a row with a pixel in colour fails, naming source; PPM takes any
// bitmap; PNM is PGM for grey data and PPM for the rest; PAM (P7) is GRAYSCALE, RGB or, for
// RGBA bitmaps, RGB_ALPHA.
std::unique_ptr<ImageRowWriter> startPng(const BitmapRecord& format, std::FILE* stream,
                                         PngLevel level, const CodecResolution& resolution,
                                         std::string* error);
std::unique_ptr<ImageRowWriter> startNetpbm(const BitmapRecord& format, std::FILE* stream,
                                            OutputType type, const std::string& source,
                                            std::string* error);
// Whether startNetpbm's writers may write a large file on a thread of their own while the rows
// are decoded (the default). Batch workers that keep every core busy turn it off: their extra
// threads would only take turns with the decoding.
void allowWriteBehind(bool allowed);
// Grey, RGB or RGBA, with the resolution when it is known (resolution may be null); the stream
// must be seekable.
bool writeTiff(const BitmapRecord& bitmap, std::FILE* stream, const CodecResolution* resolution,
               std::string* error);

// An image file at path, of a type written by rows, written under a temporary name and renamed
// into place by commit; dropped without commit, it leaves nothing.
class ImageOutput {
  public:
    // type Unknown: by the extension.
    bool open(const BitmapRecord& format, const std::string& path, OutputType type,
              const OutputFacts& facts, std::string* error);
    bool row(const uint8_t* stored, std::string* error);
    bool commit(std::string* error);

  private:
    // A write the system refused: its reason rather than the writer's own words.
    void systemReason(std::string* error) const;

    OutputFile output_;
    std::unique_ptr<ImageRowWriter> writer_;
};

// Writes the whole of a loaded bitmap to path as type (Unknown: by its extension) through a
// temporary file renamed into place on success.
bool writeImage(const BitmapRecord& bitmap, const std::string& path, OutputType type,
                const OutputFacts& facts, std::string* error);

// The TIFF preview of a DOS EPS file from the rows' callbacks, through the codecs library
// (writers/tiff_preview.h). The result code; when the library is missing, RC_FAILURE with the
// reason in error. On RC_OK the caller frees *bytes with kernelFree.
int32_t encodeTiffPreview(FilterSaveParams* rows, int32_t longSide, bool packBits,
                          int32_t dotsPerInch, uint8_t** bytes, int32_t* length,
                          std::string* error);
