# Helpers shared by every module's CMakeLists.txt.

# -DORLENTIS_UNITY_BUILD=OFF compiles every source on its own: slower from
# scratch, but a one-file edit rebuilds one file, and compile_commands.json
# has an entry for every source for clangd and clang-tidy.
option(ORLENTIS_UNITY_BUILD "Compile the sources eight to a unit" ON)

# orlentis_unity(TARGET): the target's sources compiled eight to a unit when
# ORLENTIS_UNITY_BUILD is on.
function(orlentis_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ORLENTIS_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# orlentis_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library target named after the module. Its public headers live in
# include/<Module>/ and are included as "Module/Header.h" by whoever links it;
# private headers stay beside the sources and are seen only by the module and
# its tests.
function(orlentis_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  # Public headers are listed as sources too, so that moc sees their QObjects.
  file(GLOB_RECURSE public_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  add_library(${name} STATIC ${M_SOURCES} ${public_headers})
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # The sources are compiled eight to a unit, as the tests are: most of a
  # file's time went to reading the same Qt headers. A source with compile
  # options of its own (-O3 for a hot loop) is compiled alone by CMake; one
  # whose names clash with another's in its unit is kept out with
  # set_source_files_properties(F PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
  orlentis_unity(${name})
  # No precompiled headers: each target's own header took longer to build
  # than it saved its sources (measured in CPU time over a whole build).
endfunction()

# orlentis_tests(MODULE SOURCES ... [LIBS ...] [GUI] [RESOURCE_LOCK name] [RUN_SERIAL] [TARGET name])
# One test binary per module, <Module>Tests (or TARGET, for a second binary
# whose cases need a lock of their own), each test case registered with
# ctest under the module's label; a skipped case shows as skipped. GUI tests
# get a QApplication (offscreen).
# Tests sharing a RESOURCE_LOCK never run at the same time as each other;
# RUN_SERIAL ones run with no other test beside them.
function(orlentis_tests module)
  cmake_parse_arguments(T "GUI;RUN_SERIAL" "RESOURCE_LOCK;TARGET" "SOURCES;LIBS" ${ARGN})
  # Tests that need a module this build leaves out (ORLENTIS_MODULES) are
  # left out with it.
  foreach(lib IN LISTS T_LIBS)
    if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  set(target ${module}Tests)
  if(T_TARGET)
    set(target ${T_TARGET})
  endif()
  add_executable(${target} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${target} PRIVATE OrlentisTestMainGui)
  else()
    target_link_libraries(${target} PRIVATE OrlentisTestMainCore)
  endif()
  target_link_libraries(${target} PRIVATE ${module} ${T_LIBS} GTest::gtest GTest::gmock)
  # A module's tests may reach its private headers.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/${module})
  # The code under test keeps the build's optimisation; the tests' own code,
  # mostly gtest's macro expansions, is compiled at -O1, which builds in
  # about a fifth less time than at -O3.
  target_compile_options(${target} PRIVATE -Wall -Wno-unused-parameter -O1)
  # The test sources are compiled eight to a unit: each spent most of its time
  # reading the same Qt and gtest headers, and a unit of eight costs about what
  # two files did alone. A file whose names clash with another's in the same
  # unit (a `using namespace` that makes a later file's name ambiguous) is kept
  # out: set_source_files_properties(F PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
  orlentis_unity(${target})
  # A case that calls GTEST_SKIP counts as skipped, not passed, so a suite
  # that silently skipped (no display, no sound server) shows in the summary.
  set(properties LABELS ${module} TIMEOUT 300 SKIP_REGULAR_EXPRESSION "[[]  SKIPPED []]")
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# orlentis_testing(MODULE [SOURCES ...] [LIBS ...])
# <Module>Testing: helpers that tests and benchmarks share (fixtures made at
# test time, screenshots, fakes), kept out of the product library. Headers
# live in testing/include/<Module>/testing/ and are included as
# "Module/testing/Header.h". Without SOURCES the helpers are headers only.
function(orlentis_testing module)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    add_library(${module}Testing INTERFACE)
    target_include_directories(${module}Testing INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/testing/include)
    target_link_libraries(${module}Testing INTERFACE ${module} ${T_LIBS})
    return()
  endif()
  file(GLOB_RECURSE testing_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/include/*.h)
  add_library(${module}Testing STATIC ${T_SOURCES} ${testing_headers})
  target_include_directories(${module}Testing
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${module}Testing PUBLIC ${module} ${T_LIBS})
  target_compile_options(${module}Testing PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
