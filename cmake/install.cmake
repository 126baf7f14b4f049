# What `cmake --install` puts under the prefix (DESTDIR honoured), and the Debian package:
#   bin/epsfilter
#   LIBDIR/libobrilk.so.0 (the kernel library, soname libobrilk.so.0) and libobrilk.so
#   LIBDIR/epsfilter/modules/   every filter module of the chain's table that the build makes
#   LIBDIR/epsfilter/libepsfilter_png.so and libepsfilter_tiff.so   the tool's PNG and TIFF support
#   include/epsfilter/          the public headers, in their tree: #include "host/filter_chain.h"
#   LIBDIR/pkgconfig/epsfilter.pc and LIBDIR/cmake/epsfilter/ (find_package(epsfilter))
#   share/man/man1/epsfilter.1 and share/bash-completion/completions/epsfilter
# Every path between them is relative ($ORIGIN run paths, a pkg-config file that finds its
# prefix from where it lies), so that a tree installed anywhere, or staged under DESTDIR, runs.
include(CMakePackageConfigHelpers)

set(EPS_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/epsfilter/modules)
file(RELATIVE_PATH eps_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

set_target_properties(obrilk PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0)
install(TARGETS obrilk EXPORT epsfilterTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# What is installed is built with its installed run path, one that also serves the build tree
# (bin/, lib/ and modules/ side by side): CMake's own build-tree run path ends in an empty entry,
# which the loader reads as the current directory, so that a tool run among a user's files would
# take a libm.so.6 lying there.
function(eps_run_path target)
  list(REMOVE_DUPLICATES ARGN)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ARGN}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

eps_run_path(epsfilter_tool "$ORIGIN/${eps_bin_to_lib}" "$ORIGIN/../lib")
install(TARGETS epsfilter_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(codecs epsfilter_png epsfilter_tiff)
  eps_run_path(${codecs} "$ORIGIN/.." "$ORIGIN")
endforeach()
install(TARGETS epsfilter_png epsfilter_tiff LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/epsfilter)

get_property(eps_modules GLOBAL PROPERTY EPS_FILTER_MODULE_TARGETS)
foreach(module ${eps_modules})
  eps_run_path(${module} "$ORIGIN/../.." "$ORIGIN/../lib")
  install(TARGETS ${module} LIBRARY DESTINATION ${EPS_INSTALL_MODULE_DIR})
endforeach()

foreach(header eps/filter/filter_types.h eps/kernel/kernel.h host/obrilk.h host/filter_chain.h
               host/load_options.h host/failure_note.h)
  get_filename_component(header_dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/epsfilter/${header_dir})
endforeach()

file(RELATIVE_PATH eps_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" eps_pc_to_prefix "${eps_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/epsfilter.pc.in ${CMAKE_BINARY_DIR}/epsfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/epsfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(eps_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/epsfilter)
install(EXPORT epsfilterTargets NAMESPACE epsfilter:: DESTINATION ${eps_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/epsfilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/epsfilterConfig.cmake INSTALL_DESTINATION ${eps_cmake_dir}
  PATH_VARS EPS_INSTALL_MODULE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/epsfilterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/epsfilterConfig.cmake
  ${CMAKE_BINARY_DIR}/epsfilterConfigVersion.cmake DESTINATION ${eps_cmake_dir})

# The man page from its scdoc source, made with the build.
find_program(SCDOC scdoc REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/epsfilter.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${SCDOC} < ${PROJECT_SOURCE_DIR}/doc/epsfilter.1.scd > ${CMAKE_BINARY_DIR}/doc/epsfilter.1
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/epsfilter.1.scd VERBATIM)
add_custom_target(epsfilter_man ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/epsfilter.1)
install(FILES ${CMAKE_BINARY_DIR}/doc/epsfilter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/epsfilter.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME epsfilter)

# cpack -G DEB in the build directory: epsfilter_VERSION_ARCH.deb, installed under /usr, with
# the dependencies that dpkg-shlibdeps finds in the binaries.
set(CPACK_PACKAGE_NAME epsfilter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "EPS image filter module, its kernel library and sibling filters, and the epsfilter tool")
set(CPACK_PACKAGE_CONTACT "epsfilter maintainers <maintainers@epsfilter.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
