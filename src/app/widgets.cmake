# Widgets of the application shell: score display, sound player, board window.
tarnis_add_library(tarnis_app_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/score.cpp
  DEPS tarnis_core_common Qt5::Widgets)

tarnis_add_test(test_app_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_score.cpp
  DEPS tarnis_app_widgets)
