# GoogleTest for both targets: Debian's i386 packages on Linux, the Debian source tree for mingw.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# tovik_requires_wine(TEST...): the tests run Windows programs. Under the "wine" fixture one
# persistent Wine server, started before the first of them, serves them all and is stopped after
# the last, also when one fails (tests/CMakeLists.txt adds the two fixture tests).
function(tovik_requires_wine)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
  endforeach()
endfunction()

# tovik_add_test(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# On Linux every test case is its own ctest entry; under Wine one entry per executable, since
# listing the cases would start Wine once more per executable at build time.
# On Windows each test program has the main of tests/test_main.windows.cpp, which runs the tests
# on a thread of their own (it says why); elsewhere GoogleTest's own.
function(tovik_add_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/test_main.windows.cpp)
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest tovik::warnings)
  else()
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main
                                          tovik::warnings)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "wine;${arg_LABELS}")
    tovik_requires_wine(${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
