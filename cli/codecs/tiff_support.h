// What the TIFF reader and writer share: libtiff's error and warning handlers (libtiff reports
// through process-wide handlers; the codecs keep its last error for the tool's line and drop
// warnings) and the closer of a TIFF handle.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>

inline char gTiffMessage[256];

// Some of libtiff's messages run over two lines; the tool's line is one.
inline void tiffError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(gTiffMessage, sizeof gTiffMessage, format, arguments);
    for (char& c : gTiffMessage)
        if (c == '\n' || c == '\r')
            c = ' ';
}

inline void tiffWarning(const char*, const char*, va_list) {}

// Forgets the last message and puts the handlers in place, before each use of libtiff.
inline void startTiffMessages() {
    gTiffMessage[0] = '\0';
    TIFFSetErrorHandler(tiffError);
    TIFFSetWarningHandler(tiffWarning);
}

// "TIFF: what: libtiff's message".
inline std::string tiffFailure(const char* what) {
    std::string text = std::string("TIFF: ") + what;
    if (gTiffMessage[0] != '\0')
        text += std::string(": ") + gTiffMessage;
    return text;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
