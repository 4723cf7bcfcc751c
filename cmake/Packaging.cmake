# Installation and the Debian package (cmake --build build --target package).
#
# The runtime tree goes under /usr/lib/tarnis as it is laid out in build/dist (the program finds
# its forms, media and component data relative to its own folder); the commands are linked into
# /usr/bin. Desktop entry, MIME type, icons and man pages are made here at build time.

# The package is a Debian one; other systems build and test without it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(TARNIS_INSTALL_DIR lib/tarnis)
set(TARNIS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TARNIS_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(TARNIS_COMMANDS tarnis tarnis-board converter_zeph)
file(MAKE_DIRECTORY ${TARNIS_PACKAGING_OUT}/bin ${TARNIS_PACKAGING_OUT}/man)

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)

# --- The runtime tree -----------------------------------------------------------------------------
install(TARGETS ${TARNIS_COMMANDS} RUNTIME DESTINATION ${TARNIS_INSTALL_DIR})
install(TARGETS trevo LIBRARY DESTINATION ${TARNIS_INSTALL_DIR}/core/ivmeasurer/halmer/trevo-${TARNIS_NATIVE_PLATFORM})
install(TARGETS daltic LIBRARY DESTINATION ${TARNIS_INSTALL_DIR}/core/measurementmanager/daltic-${TARNIS_NATIVE_PLATFORM})
install(FILES ${TARNIS_DIST_DIR}/cur.ini DESTINATION ${TARNIS_INSTALL_DIR})
install(DIRECTORY ${TARNIS_DIST_DIR}/gui DESTINATION ${TARNIS_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.ui" PATTERN "*.qm")
install(DIRECTORY ${TARNIS_DIST_DIR}/media ${TARNIS_DIST_DIR}/sound DESTINATION ${TARNIS_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.png" PATTERN "*.wav")
install(DIRECTORY ${TARNIS_DIST_DIR}/core DESTINATION ${TARNIS_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.json")

# With this file the tree keeps no user data, even when its folder is writable (see data_places).
file(WRITE ${TARNIS_PACKAGING_OUT}/tarnis-installed
  "An installed Tarnis: boards, screenshots and runs go to ~/Documents/Tarnis-Files,\n"
  "the auto-saved options to ~/.config/tarnis/.\n")
install(FILES ${TARNIS_PACKAGING_OUT}/tarnis-installed DESTINATION ${TARNIS_INSTALL_DIR})

# The commands on the PATH: links into the tree, so that each finds its tree from its own path.
foreach(cmd ${TARNIS_COMMANDS})
  file(CREATE_LINK ../${TARNIS_INSTALL_DIR}/${cmd} ${TARNIS_PACKAGING_OUT}/bin/${cmd} SYMBOLIC)
  install(FILES ${TARNIS_PACKAGING_OUT}/bin/${cmd} DESTINATION bin)
endforeach()

# --- Desktop integration --------------------------------------------------------------------------
install(FILES ${TARNIS_PACKAGING_DIR}/tarnis.desktop DESTINATION share/applications)
install(FILES ${TARNIS_PACKAGING_DIR}/tarnis-mime.xml DESTINATION share/mime/packages RENAME tarnis.xml)

set(TARNIS_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TARNIS_ICON_SOURCE ${CMAKE_SOURCE_DIR}/media/ico.png)
set(TARNIS_PACKAGING_FILES)
foreach(size ${TARNIS_ICON_SIZES})
  set(icon ${TARNIS_PACKAGING_OUT}/icons/${size}x${size}/tarnis.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNIS_PACKAGING_OUT}/icons/${size}x${size}
    COMMAND ${IMAGEMAGICK_CONVERT} ${TARNIS_ICON_SOURCE} -background none -resize ${size}x${size}
            -gravity center -extent ${size}x${size} -strip PNG32:${icon}
    DEPENDS ${TARNIS_ICON_SOURCE} VERBATIM)
  list(APPEND TARNIS_PACKAGING_FILES ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/mimetypes
          RENAME application-x-tarnis-board.png)
endforeach()

# --- Man pages from --help ------------------------------------------------------------------------
# help2man calls each command by name from a folder of links, so that the usage line shows the
# name and not the build path.
set(TARNIS_MAN_SUMMARY_tarnis "IV-curve workstation for finding faults on printed circuit boards")
set(TARNIS_MAN_SUMMARY_tarnis-board "inspect, validate and convert Tarnis board files")
set(TARNIS_MAN_SUMMARY_converter_zeph "convert Zeph board files to Tarnis board documents")
foreach(cmd ${TARNIS_COMMANDS})
  set(page ${TARNIS_PACKAGING_OUT}/man/${cmd}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${TARNIS_DIST_DIR}/${cmd} ${TARNIS_PACKAGING_OUT}/bin-build/${cmd}
    COMMAND ${CMAKE_COMMAND} -E env PATH=${TARNIS_PACKAGING_OUT}/bin-build:$ENV{PATH} QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --name=${TARNIS_MAN_SUMMARY_${cmd}} --output=${page} ${cmd}
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${cmd} trevo VERBATIM)
  list(APPEND TARNIS_PACKAGING_FILES ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endforeach()
file(MAKE_DIRECTORY ${TARNIS_PACKAGING_OUT}/bin-build)

# --- Package documents ----------------------------------------------------------------------------
configure_file(${TARNIS_PACKAGING_DIR}/changelog.in ${TARNIS_PACKAGING_OUT}/changelog @ONLY)
add_custom_command(OUTPUT ${TARNIS_PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP} -9nc ${TARNIS_PACKAGING_OUT}/changelog > ${TARNIS_PACKAGING_OUT}/changelog.gz
  DEPENDS ${TARNIS_PACKAGING_OUT}/changelog)
list(APPEND TARNIS_PACKAGING_FILES ${TARNIS_PACKAGING_OUT}/changelog.gz)
install(FILES ${TARNIS_PACKAGING_OUT}/changelog.gz ${TARNIS_PACKAGING_DIR}/copyright DESTINATION share/doc/tarnis)

add_custom_target(tarnis_packaging_files ALL DEPENDS ${TARNIS_PACKAGING_FILES})

# --- CPack: the .deb --------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnis developers")
set(CPACK_PACKAGE_CONTACT "Tarnis developers <packages@tarnis.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IV-curve workstation for finding faults on circuit boards")
set(CPACK_PACKAGE_DESCRIPTION "The operator touches a point of a board with a probe; the program draws the
current-voltage curve of the point live, compares it with a reference curve
and shows and sounds the difference. Boards with test points and reference
curves are written and walked in writing and testing mode.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnis.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Loaded or started at run time rather than linked: the sound player runs aplay; Qt loads its
# multimedia back ends and SQL drivers as plug-ins.
set(TARNIS_RUNTIME_DEPENDS "alsa-utils" "libqt5multimedia5-plugins" "libqt5sql5-sqlite" "libqt5sql5-psql")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${TARNIS_RUNTIME_DEPENDS}")
include(CPack)

# --- The package checked with Debian's tools, unpacked and run -----------------------------------
add_test(NAME TarnisPackage.BuildCheckUnpackAndRun
  COMMAND bash ${TARNIS_PACKAGING_DIR}/check-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})
set_tests_properties(TarnisPackage.BuildCheckUnpackAndRun PROPERTIES TIMEOUT 290)
