# The versions of the libraries the product is built with, for `epsfilter --version`:
# EPS_LIBPNG_VERSION, EPS_LIBTIFF_VERSION, EPS_LIBWMF_VERSION from pkg-config, and
# EPS_GHOSTSCRIPT_VERSION from libgs itself (it has no pkg-config entry), "none" when a library
# is not part of the build.
pkg_check_modules(EPS_VERSION_PNG QUIET libpng)
pkg_check_modules(EPS_VERSION_TIFF QUIET libtiff-4)
pkg_check_modules(EPS_VERSION_WMF QUIET libwmf)
set(EPS_LIBPNG_VERSION ${EPS_VERSION_PNG_VERSION})
set(EPS_LIBTIFF_VERSION ${EPS_VERSION_TIFF_VERSION})
set(EPS_LIBWMF_VERSION ${EPS_VERSION_WMF_VERSION})

if(NOT DEFINED EPS_GHOSTSCRIPT_VERSION)
  find_path(EPS_GS_INCLUDE ghostscript/iapi.h)
  find_library(EPS_GS_LIBRARY gs)
  if(EPS_GS_INCLUDE AND EPS_GS_LIBRARY)
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/gs_revision.c)
    file(WRITE ${probe} [=[
#include <stdio.h>
#include <ghostscript/iapi.h>
int main(void) {
    gsapi_revision_t r;
    if (gsapi_revision(&r, sizeof r) != 0)
        return 1;
    printf("%ld.%02ld.%ld", r.revision / 1000, r.revision % 1000 / 10, r.revision % 10);
    return 0;
}
]=])
    try_run(gs_run gs_compiled ${CMAKE_BINARY_DIR}/CMakeFiles/gs_revision ${probe}
            CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${EPS_GS_INCLUDE}
            LINK_LIBRARIES ${EPS_GS_LIBRARY}
            RUN_OUTPUT_VARIABLE gs_version)
    if(gs_compiled AND gs_run EQUAL 0)
      set(EPS_GHOSTSCRIPT_VERSION ${gs_version} CACHE STRING "Ghostscript's version")
    endif()
  endif()
endif()

foreach(name EPS_LIBPNG_VERSION EPS_LIBTIFF_VERSION EPS_LIBWMF_VERSION EPS_GHOSTSCRIPT_VERSION)
  if(NOT ${name})
    set(${name} none)
  endif()
endforeach()
