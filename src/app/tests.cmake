# Tests of the main window and its device-error scope; the benchmark of the measurement cycle.
tarnis_add_test(tarnis_mainwindow_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_deviceerrors.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_measurementcycle.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainform.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_recovery.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainwindow_desktop.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainwindow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainwindow_device.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainwindow_modes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mainwindow_settings.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_operator_path.cpp
  DEPS tarnis_app Qt5::Test)
# The window reads its form, icon, sounds and English catalogue from the runtime tree.
add_dependencies(tarnis_mainwindow_tests tarnis_gui_forms tarnis_media)
if(TARGET tarnis_translations)
  add_dependencies(tarnis_mainwindow_tests tarnis_translations)
endif()

tarnis_add_benchmark(tarnis_bench_mainwindow
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_mainwindow.cpp
  DEPS tarnis_app)
if(TARGET tarnis_bench_mainwindow)
  add_dependencies(tarnis_bench_mainwindow tarnis_gui_forms tarnis_media)
endif()

tarnis_add_benchmark(tarnis_bench_startup
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_startup.cpp
  DEPS tarnis_app)
if(TARGET tarnis_bench_startup)
  add_dependencies(tarnis_bench_startup tarnis_gui_forms tarnis_media)
endif()
