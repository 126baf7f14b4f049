# Filter modules and fuzz targets.
#
# A filter module is a row of the chain's table (host/filter_modules.def) and one call:
#
#   eps_add_filter_module(tiff_filter ROW TIFF
#     SOURCES tiff_entry.cpp tiff_rows.cpp ...
#     LINK sibling_common PkgConfig::LIBTIFF
#     FUZZ tiff)
#
# builds the module's code once, as the object library tiff_filter_code, and from it the module
# file that the row names (QUELLOR.DLL) in the filter directory, exporting only the entry
# points; the fuzz target tiff, fuzz/module_fuzzer.cpp over that code, becomes a libFuzzer
# executable (EPS_BUILD_FUZZ) and the test fuzz_replay.tiff, which runs every input of
# fuzz/corpus/tiff/ through it.

set(EPS_FILTER_MODULE_TABLE ${PROJECT_SOURCE_DIR}/host/filter_modules.def)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${EPS_FILTER_MODULE_TABLE})
file(STRINGS ${EPS_FILTER_MODULE_TABLE} EPS_FILTER_MODULE_ROWS REGEX "^FILTER_MODULE\\(")

# eps_filter_module_ids(VAR): the rows' ids, in the chain's order.
function(eps_filter_module_ids out)
  set(ids)
  foreach(line ${EPS_FILTER_MODULE_ROWS})
    string(REGEX MATCH "^FILTER_MODULE\\(([A-Z0-9_]+)," matched "${line}")
    list(APPEND ids ${CMAKE_MATCH_1})
  endforeach()
  set(${out} ${ids} PARENT_SCOPE)
endfunction()

# eps_filter_module_file(ROW VAR): the file name of the row's module.
function(eps_filter_module_file row out)
  foreach(line ${EPS_FILTER_MODULE_ROWS})
    if(line MATCHES "^FILTER_MODULE\\(${row}, *\"([^\"]+)\"")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "host/filter_modules.def has no row ${row}")
endfunction()

# eps_add_fuzz_target(NAME
#     [MAIN file]          the target's source (default fuzz/NAME_fuzzer.cpp)
#     [DEFINITIONS defs...] compile definitions of the target's own code
#     [LINK libs...]       what the target's code needs (the module's code library, ...)
#     [SOURCES files...]   helpers beside MAIN and fuzz/fuzz_support.cpp
#     [COVERED files...]   sources of the code under test, compiled into the target itself and,
#                          in the libFuzzer build, with coverage (its library's are already)
#     [BESIDE modules...]  module targets whose files are copied beside the executable
#     [MAX_LEN bytes])     longest input scripts/fuzz.sh makes (default 8192)
# Registers the target NAME, whose corpus is fuzz/corpus/NAME/; fuzz/ and tests/fuzz_replay/
# build it, each its own way.
function(eps_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "MAIN;MAX_LEN" "DEFINITIONS;LINK;SOURCES;COVERED;BESIDE" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 8192)
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzzer.cpp)
  endif()
  set_property(GLOBAL APPEND PROPERTY EPS_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_MAIN ${ARG_MAIN})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_DEFINITIONS ${ARG_DEFINITIONS})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_LINK ${ARG_LINK})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_COVERED ${ARG_COVERED})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_BESIDE ${ARG_BESIDE})
  set_property(GLOBAL PROPERTY EPS_FUZZ_${name}_MAX_LEN ${ARG_MAX_LEN})
endfunction()

# eps_add_filter_module(TARGET ROW id
#     [SOURCES files...]   the module's code, built into the object library TARGET_code
#     [CODE library]       or: the static library that already holds its code
#     [ENTRY files...]     files that only the module file holds (its load and unload hooks)
#     [LINK libs...]       what the code links
#     [EXPORT_MAP file]    the exported names (default filters/common/exports.map)
#     [OWN_CXX_RUNTIME]    a hidden copy of the C++ runtime, as the tool has, for a module whose
#                          libraries are C only: loading the shared runtime costs a millisecond
#                          of every probe (libgs and libtiff bring the shared one anyway)
#     [FUZZ names...]      fuzz targets over the code, see eps_add_fuzz_target: each is
#                          FUZZ_MAIN, else fuzz/NAME_fuzzer.cpp when there is one, else
#                          fuzz/module_fuzzer.cpp, the checks every module must pass
#     [FUZZ_MAIN file] [FUZZ_DEFINITIONS defs...] [FUZZ_SOURCES files...] [FUZZ_LINK libs...]
#     [FUZZ_BESIDE modules...] [FUZZ_MAX_LEN n])
function(eps_add_filter_module target)
  cmake_parse_arguments(ARG "OWN_CXX_RUNTIME" "ROW;CODE;EXPORT_MAP;FUZZ_MAIN;FUZZ_MAX_LEN"
    "SOURCES;ENTRY;LINK;FUZZ;FUZZ_DEFINITIONS;FUZZ_SOURCES;FUZZ_LINK;FUZZ_BESIDE" ${ARGN})
  eps_filter_module_file(${ARG_ROW} file_name)
  if(NOT ARG_EXPORT_MAP)
    set(ARG_EXPORT_MAP ${PROJECT_SOURCE_DIR}/filters/common/exports.map)
  endif()
  if(ARG_CODE)
    # A static library of code that nothing in the module refers to (the entry points among
    # it): the whole archive goes in.
    set(code ${ARG_CODE})
    add_library(${target} MODULE ${ARG_ENTRY})
    target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${code} -Wl,--no-whole-archive
      obrilk)
  else()
    # The code compiled once, into the module and into each fuzz target.
    set(code ${target}_code)
    add_library(${code} OBJECT ${ARG_SOURCES})
    target_include_directories(${code} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${code} PUBLIC obrilk ${ARG_LINK})
    set_property(GLOBAL APPEND PROPERTY EPS_FILTER_MODULE_CODE ${code})
    add_library(${target} MODULE ${ARG_ENTRY} $<TARGET_OBJECTS:${code}>)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE obrilk ${ARG_LINK})
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORT_MAP} -Wl,--no-undefined)
  if(ARG_OWN_CXX_RUNTIME)
    target_link_options(${target} PRIVATE ${EPS_STATIC_RUNTIME_OPTIONS})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${EPS_FILTER_DIR} LINK_DEPENDS ${ARG_EXPORT_MAP})
  set_property(GLOBAL APPEND PROPERTY EPS_FILTER_MODULE_TARGETS ${target})
  set(max_len)
  if(ARG_FUZZ_MAX_LEN)
    set(max_len MAX_LEN ${ARG_FUZZ_MAX_LEN})
  endif()
  foreach(name ${ARG_FUZZ})
    set(main ${ARG_FUZZ_MAIN})
    if(NOT main)
      set(main ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzzer.cpp)
      if(NOT EXISTS ${main})
        set(main ${PROJECT_SOURCE_DIR}/fuzz/module_fuzzer.cpp)
      endif()
    endif()
    eps_add_fuzz_target(${name} MAIN ${main} DEFINITIONS ${ARG_FUZZ_DEFINITIONS}
      LINK ${code} ${ARG_FUZZ_LINK} SOURCES ${ARG_FUZZ_SOURCES} BESIDE ${ARG_FUZZ_BESIDE}
      ${max_len})
  endforeach()
endfunction()

# eps_fuzz_add_executable(TARGET NAME DIRECTORY [SOURCES...]): the registered fuzz target NAME
# built as TARGET into DIRECTORY, with the files of its BESIDE modules copied there.
function(eps_fuzz_add_executable target name directory)
  get_property(main GLOBAL PROPERTY EPS_FUZZ_${name}_MAIN)
  get_property(definitions GLOBAL PROPERTY EPS_FUZZ_${name}_DEFINITIONS)
  get_property(link GLOBAL PROPERTY EPS_FUZZ_${name}_LINK)
  get_property(sources GLOBAL PROPERTY EPS_FUZZ_${name}_SOURCES)
  get_property(covered GLOBAL PROPERTY EPS_FUZZ_${name}_COVERED)
  get_property(beside GLOBAL PROPERTY EPS_FUZZ_${name}_BESIDE)
  add_executable(${target} ${main} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_support.cpp ${sources}
    ${covered} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_link_libraries(${target} PRIVATE ${link} obrilk)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${directory})
  foreach(module ${beside})
    # One copy per directory, whichever target asks first.
    string(MAKE_C_IDENTIFIER "${directory}/${module}" copy_target)
    if(NOT TARGET ${copy_target})
      add_custom_target(${copy_target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${directory}/)
      add_dependencies(${copy_target} ${module})
    endif()
    add_dependencies(${target} ${copy_target})
  endforeach()
endfunction()
