/*
 * Builds the version text from adjacent string literals that the compiler joins, so each version
 * macro the build sets must expand to a quoted string; one left undefined reads "unknown".
 */
#include "cli/version.h"

// Set by the build (cmake/library_versions.cmake).
#ifndef EPS_VERSION
#define EPS_VERSION "unknown"
#endif
#ifndef EPS_GHOSTSCRIPT_VERSION
#define EPS_GHOSTSCRIPT_VERSION "unknown"
#endif
#ifndef EPS_LIBTIFF_VERSION
#define EPS_LIBTIFF_VERSION "unknown"
#endif
#ifndef EPS_LIBWMF_VERSION
#define EPS_LIBWMF_VERSION "unknown"
#endif
#ifndef EPS_LIBPNG_VERSION
#define EPS_LIBPNG_VERSION "unknown"
#endif

std::string versionText() {
    return "epsfilter " EPS_VERSION "\n"
           "built with Ghostscript " EPS_GHOSTSCRIPT_VERSION ", libtiff " EPS_LIBTIFF_VERSION
           ", libwmf " EPS_LIBWMF_VERSION ", libpng " EPS_LIBPNG_VERSION "\n";
}
