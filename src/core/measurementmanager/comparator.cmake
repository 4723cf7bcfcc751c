# Comparator (runtime-loaded library) and optimal settings search.
target_sources(tarnis_core_measurementmanager PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/comparator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/searcher.cpp)
target_link_libraries(tarnis_core_measurementmanager PUBLIC tarnis_core_product Qt5::Core)
# The library is loaded at run time from the runtime tree; build it with the comparator.
add_dependencies(tarnis_core_measurementmanager daltic)

tarnis_add_test(test_comparator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_comparator.cpp
  DEPS tarnis_core_measurementmanager)
tarnis_add_test(test_searcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_searcher.cpp
  DEPS tarnis_core_measurementmanager)

tarnis_add_benchmark(bench_signatures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/bench_signatures.cpp
  DEPS tarnis_core_measurementmanager)
