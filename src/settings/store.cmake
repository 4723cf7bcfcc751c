# The settings store: a record bound to an INI file.
tarnis_add_library(tarnis_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingshandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  DEPS tarnis_core_elements tarnis_core_measurementmanager tarnis_core_common Qt5::Core)

tarnis_add_test(test_settings_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_store.cpp
  DEPS tarnis_settings Qt5::Test)
