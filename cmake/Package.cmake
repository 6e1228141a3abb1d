# What a user's system gets from Orlentis — the program, its manual page,
# desktop entry, icons and AppStream metadata, and the copyright and
# changelog files Debian asks of every package; nothing of the tests,
# benchmarks or fuzzers — and the Debian package of exactly that
# (`make package`).
include(GNUInstallDirs)

install(TARGETS orlentis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orlentis.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/Orlentis/resources/orlentis.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orlentis.metainfo.xml
  RENAME org.orlentis.orlentis.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlentis)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orlentis.lintian-overrides
  RENAME orlentis
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The manual page is the program's own usage (`orlentis --help`, which needs
# no display) set by help2man, so that the two cannot differ; the changelog is
# compressed as Debian wants it (gzip -9n: no name or time stored).
if(NOT ORLENTIS_FUZZ)
  find_program(HELP2MAN help2man)
  if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man makes the manual page: scripts/install-deps.sh installs it")
  endif()
  set(manual ${CMAKE_BINARY_DIR}/package/orlentis.1)
  set(changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
  add_custom_command(OUTPUT ${manual}.gz
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} --no-info --no-discard-stderr
      --version-string=${PROJECT_VERSION} --section=1
      "--name=everyday tools for your own files" --output=${manual} $<TARGET_FILE:orlentis>
    COMMAND gzip -9nf ${manual}
    DEPENDS orlentis
    COMMENT "Making the manual page from orlentis --help"
    VERBATIM)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/package/changelog.Debian
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(orlentis-package-files ALL DEPENDS ${manual}.gz ${changelog})
  install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlentis)
endif()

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
# The first packaging of this version (packaging/changelog's top entry).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Everyday tools for your own files, on your own machine")
# The long description, in lines of at most 80 characters as Debian's
# control files want them.
set(CPACK_PACKAGE_DESCRIPTION "Orlentis records the screen (with a non-destructive editor that exports
MP4, MOV and GIF with captions transcribed on the computer), converts and
optimizes images, converts videos, arranges windows from global shortcuts
and frees up disk space. Nothing is uploaded, long work runs as jobs that
can be watched and cancelled, and no file is ever overwritten.")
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
