# The fuzz targets, shared by the libFuzzer build (fuzz/) and the corpus replay tests
# (tests/fuzz_replay/). Target <name> is fuzz/<name>_fuzzer.cpp; its seed corpus, regression
# inputs included, is fuzz/corpus/<name>/.
set(EPS_FUZZ_TARGETS info load statement writer)
set(EPS_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
set(EPS_FUZZ_SUPPORT
  ${EPS_FUZZ_DIR}/fuzz_support.cpp ${EPS_FUZZ_DIR}/probe_checks.cpp
  ${EPS_FUZZ_DIR}/read_back.cpp ${EPS_FUZZ_DIR}/sibling_doubles.cpp)
set(EPS_FUZZ_DOUBLES VANTRICE QUELLOR DRUMBEY)

# eps_fuzz_add_executable(TARGET NAME DIRECTORY [SOURCES...]): target NAME built as TARGET
# into DIRECTORY, beside copies of the sibling doubles (tests/binary), which the module finds
# there because the targets attach it with their own executable's handle.
function(eps_fuzz_add_executable target name directory)
  add_executable(${target} ${EPS_FUZZ_DIR}/${name}_fuzzer.cpp ${EPS_FUZZ_SUPPORT} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE eps_core obrilk binary_double_control)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${directory})
  # One set of copies per folder that defines targets.
  get_filename_component(directory_id ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT TARGET eps_fuzz_doubles_${directory_id})
    set(copies)
    foreach(double ${EPS_FUZZ_DOUBLES})
      set(copy ${directory}/${double}.DLL)
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:binary_double_${double}> ${copy}
        DEPENDS binary_double_${double})
      list(APPEND copies ${copy})
    endforeach()
    add_custom_target(eps_fuzz_doubles_${directory_id} DEPENDS ${copies})
  endif()
  add_dependencies(${target} eps_fuzz_doubles_${directory_id})
endfunction()
