# Helpers shared by every module's CMakeLists.txt.

# orlentis_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library target named after the module; its directory is its include root,
# so other modules include its headers as "ModuleName/Header.h".
function(orlentis_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_precompile_headers(${name} PRIVATE
    <QString> <QStringList> <QList> <QObject> <QHash>
    <functional> <memory> <optional> <vector>)
endfunction()

# orlentis_tests(MODULE SOURCES ... [LIBS ...] [GUI] [RESOURCE_LOCK name])
# One test binary per module, <Module>Tests, each test case registered with
# ctest under the module's label; a skipped case shows as skipped. GUI tests
# get a QApplication (offscreen).
# Tests sharing a RESOURCE_LOCK never run at the same time as each other.
function(orlentis_tests module)
  if(ORLENTIS_FUZZ)
    return() # the fuzz build makes the fuzz targets only
  endif()
  cmake_parse_arguments(T "GUI" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  set(target ${module}Tests)
  add_executable(${target} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${target} PRIVATE OrlentisTestMainGui)
  else()
    target_link_libraries(${target} PRIVATE OrlentisTestMainCore)
  endif()
  target_link_libraries(${target} PRIVATE ${module} ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE -Wall -Wno-unused-parameter)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <QString> <QObject> <QList>)
  # A case that calls GTEST_SKIP counts as skipped, not passed, so a suite
  # that silently skipped (no display, no sound server) shows in the summary.
  set(properties LABELS ${module} TIMEOUT 300 SKIP_REGULAR_EXPRESSION "[[]  SKIPPED []]")
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
