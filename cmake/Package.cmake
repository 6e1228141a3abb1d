# What a user's system gets from Orlentis — the program, its desktop entry,
# its icons and its AppStream metadata, nothing of the tests, benchmarks or
# fuzzers — and the Debian package of exactly that (`make package`).
include(GNUInstallDirs)

install(TARGETS orlentis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orlentis.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/Orlentis/resources/orlentis.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orlentis.metainfo.xml
  RENAME org.orlentis.Orlentis.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The media, image, drawing and speech libraries are opened on first use, not
# linked (cmake/LazyLibraries.cmake), so the program's own shared-library
# dependencies do not name them. A program that does link them, never
# installed, stands in for them when the package's dependencies are computed.
get_property(lazy_files GLOBAL PROPERTY ORLENTIS_LAZY_LIBRARY_FILES)
file(WRITE ${CMAKE_BINARY_DIR}/package/probe.c "int main(void) { return 0; }\n")
add_executable(orlentis-package-probe EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/package/probe.c)
set_target_properties(orlentis-package-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/package)
target_link_options(orlentis-package-probe PRIVATE -Wl,--no-as-needed)
target_link_libraries(orlentis-package-probe PRIVATE ${lazy_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlentis)
set(CPACK_PACKAGE_VENDOR Orlentis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Everyday tools for your own files, on your own machine")
set(CPACK_PACKAGE_DESCRIPTION "Orlentis records the screen (with a non-destructive editor that exports MP4, MOV \
and GIF with captions transcribed on the computer), converts and optimizes images, converts videos, arranges \
windows from global shortcuts and frees up disk space. Nothing is uploaded, long work runs as jobs that can \
be watched and cancelled, and no file is ever overwritten.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orlentis developers <developers@orlentis.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Read at run time, never linked: the speech model for captions; on Wayland
# the desktop portal and PipeWire for recording and shortcuts, and Qt's
# Wayland platform plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, pipewire, qt6-wayland")
# The shared-library dependencies are computed in one pass over the program
# and the stand-in above, when the package is made.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(ORLENTIS_PACKAGE_PROGRAMS ${CMAKE_BINARY_DIR}/bin/orlentis ${CMAKE_BINARY_DIR}/package/orlentis-package-probe)
configure_file(${CMAKE_SOURCE_DIR}/cmake/PackageDependencies.cmake.in ${CMAKE_BINARY_DIR}/package/PackageDependencies.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/PackageDependencies.cmake)
include(CPack)

# The staged install: the program starts from it and its metadata validates.
if(NOT ORLENTIS_FUZZ)
  add_test(NAME Install.StagedInstallStartsAndItsMetadataValidates
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-install.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.StagedInstallStartsAndItsMetadataValidates PROPERTIES LABELS Install TIMEOUT 120)
endif()
