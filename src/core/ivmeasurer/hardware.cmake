# The instrument path: the Trevo library binding, safe opening and the hardware measurer.
set(HW_DIR ${CMAKE_CURRENT_SOURCE_DIR})
tarnis_add_library(tarnis_core_halmer
  SOURCES ${HW_DIR}/halmer/library.cpp ${HW_DIR}/halmer/device.cpp ${HW_DIR}/safeopen.cpp ${HW_DIR}/halmer.cpp
          ${HW_DIR}/registry.cpp
  DEPS tarnis_core_ivmeasurer tarnis_core_common Qt5::Core)
# The library file is loaded at run time; make sure the stand-in is built with the binding.
add_dependencies(tarnis_core_halmer trevo)

# The compatibility file ships at the root of the runtime tree.
tarnis_dist_files(tarnis_cur_ini FILES ${HW_DIR}/cur.ini DEST .)
add_dependencies(tarnis_core_halmer tarnis_cur_ini)

set(HW_TESTS ${CMAKE_SOURCE_DIR}/tests/core/halmer)
tarnis_add_test(tarnis_halmer_tests
  SOURCES ${HW_TESTS}/test_records.cpp ${HW_TESTS}/test_device.cpp ${HW_TESTS}/test_safeopen.cpp
          ${HW_TESTS}/test_measurer.cpp ${HW_TESTS}/test_ini.cpp ${HW_TESTS}/standin.h
  DEPS tarnis_core_halmer)
if(TARGET tarnis_halmer_bench)
  target_compile_definitions(tarnis_halmer_bench PRIVATE TARNIS_DIST_DIR="${TARNIS_DIST_DIR}")
endif()
tarnis_add_test(tarnis_halmer_startup_tests
  SOURCES ${HW_TESTS}/test_startup.cpp ${HW_TESTS}/standin.h
  DEPS tarnis_app)

tarnis_add_benchmark(tarnis_halmer_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/halmer_bench.cpp
  DEPS tarnis_core_halmer)
if(TARGET tarnis_halmer_bench)
  target_compile_definitions(tarnis_halmer_bench PRIVATE TARNIS_DIST_DIR="${TARNIS_DIST_DIR}")
endif()

tarnis_add_test(tarnis_measurer_registry_tests
  SOURCES ${HW_DIR}/tests/test_registry.cpp
  DEPS tarnis_core_halmer)
