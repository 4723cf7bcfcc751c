# Helpers shared by the subsystem folders.

# tarnis_add_library(NAME SOURCES... [DEPS libs...])
function(tarnis_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tarnis_add_test(NAME SOURCES... [DEPS libs...] [DEPENDS targets...]) — a GoogleTest program run
# by ctest from the runtime tree (working directory build/dist, Qt offscreen platform). DEPENDS
# names targets that put files the test reads into the runtime tree (forms, media, programs).
function(tarnis_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock tarnis_test_main)
  target_compile_definitions(${name} PRIVATE
    TARNIS_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TARNIS_DIST_DIR="${TARNIS_DIST_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${TARNIS_DIST_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "TARNIS_DIST_DIR=set:${TARNIS_DIST_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# tarnis_add_benchmark(NAME SOURCES... [DEPS libs...] [DEPENDS targets...]) — a Google Benchmark
# program, run by hand; built only with TARNIS_BENCHMARKS. DEPENDS names targets that put files the
# benchmark reads into the runtime tree.
function(tarnis_add_benchmark name)
  if(NOT TARNIS_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE TARNIS_DIST_DIR="${TARNIS_DIST_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()

# tarnis_dist_files(NAME FILES... DEST rel) — copies data files into the runtime tree (build/dist/rel).
# A listed file that does not exist stops the configure step.
function(tarnis_dist_files name)
  cmake_parse_arguments(ARG "" "DEST" "FILES" ${ARGN})
  set(outs)
  foreach(f ${ARG_FILES})
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "${name}: missing file ${f}")
    endif()
    get_filename_component(fn ${f} NAME)
    set(out ${TARNIS_DIST_DIR}/${ARG_DEST}/${fn})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNIS_DIST_DIR}/${ARG_DEST}
      COMMAND ${CMAKE_COMMAND} -E copy ${f} ${out}
      DEPENDS ${f} VERBATIM)
    list(APPEND outs ${out})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${outs})
endfunction()
