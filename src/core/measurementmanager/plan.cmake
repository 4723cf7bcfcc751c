# The measurement plan: a board walked as a series of test points.
target_sources(tarnis_core_measurementmanager PRIVATE ${CMAKE_CURRENT_LIST_DIR}/measurementplan.cpp)
target_link_libraries(tarnis_core_measurementmanager PUBLIC tarnis_core_elements)

tarnis_add_test(tarnis_core_measurementplan_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_measurementplan.cpp
  DEPS tarnis_core_measurementmanager)
