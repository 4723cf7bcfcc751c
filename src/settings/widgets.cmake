# The settings dialog and the parameter panel.
tarnis_add_library(tarnis_settings_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settingswindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lowsettingspanel.cpp
  DEPS tarnis_core_common Qt5::Widgets Qt5::UiTools)

tarnis_add_test(test_settings_widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_settingswindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_lowsettingspanel.cpp
  DEPS tarnis_settings_widgets Qt5::Test)
add_dependencies(test_settings_widgets tarnis_gui_forms)
