# Widgets of the application shell: score display, sound player, board window.
tarnis_add_library(tarnis_app_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/score.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/boardwindow.cpp
  DEPS tarnis_core_common tarnis_core_elements tarnis_core_measurementmanager tarnis_sound tarnis_boardscene
       Qt5::Widgets)

tarnis_add_test(test_app_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_score.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_boardwindow.cpp
  DEPS tarnis_app_widgets)
add_dependencies(test_app_widgets tarnis_media)

tarnis_add_benchmark(bench_boardview
  SOURCES ${CMAKE_SOURCE_DIR}/bench/bench_boardview.cpp
  DEPS tarnis_app_widgets)
