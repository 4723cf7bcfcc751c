# Tests of the main window and its device-error scope.
tarnis_add_test(tarnis_mainwindow_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_deviceerrors.cpp
  DEPS tarnis_app)
