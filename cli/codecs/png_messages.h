// libpng's error and warning handlers for the PNG reader and writer. The error handler keeps
// libpng's message in the job's message buffer and jumps back to the job's set-up point.
#pragma once

#include <png.h>

#include <cstdio>

template <typename Job> void pngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<Job*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

inline void pngWarning(png_structp, png_const_charp) {}
