# SPDX-License-Identifier: MIT
# Shared build settings and the one helper every test goes through.

# Warnings for every target of ours.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Winvalid-pch)

# The test programs are built for a quick build, the programs and rooms they test keep
# the build type's optimisation: no optimisation and line tables only for the tests' own
# code (a failure's backtrace still names file and line). Configure with
# -DQUORVEL_TEST_FLAGS="-O0 -g" to step through a test with its variables in a debugger.
set(QUORVEL_TEST_FLAGS "-O0 -g1" CACHE STRING "Compiler flags for the tests' own code (after the build type's)")
separate_arguments(_test_flags UNIX_COMMAND "${QUORVEL_TEST_FLAGS}")
add_library(quorvel_test_options INTERFACE)
target_compile_options(quorvel_test_options INTERFACE ${_test_flags})

# quorvel_library(NAME SOURCES... [DEPS libs...])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE quorvel_warnings)
  # A Qt-free room has nothing for moc: no moc step, no empty moc unit to compile.
  if(NOT "${ARG_DEPS}" MATCHES "Qt6::")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  quorvel_room_pch(${name})
endfunction()

# quorvel_room_pch(TARGET): the heavy headers every source of a room parses, compiled
# once: Qt Widgets for the rooms linking it, else the standard library. The first room of
# a kind makes the header and later rooms of that kind reuse it (they are built with the
# same options; -Winvalid-pch says if one is refused). A room of a few sources gains
# nothing from it.
function(quorvel_room_pch name)
  get_target_property(sources ${name} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 5)
    return()
  endif()
  get_target_property(libraries ${name} LINK_LIBRARIES)
  set(kind std)
  if("${libraries}" MATCHES "Qt6::Widgets")
    set(kind widgets)
  endif()
  get_property(maker GLOBAL PROPERTY quorvel_room_pch_${kind})
  if(maker)
    target_precompile_headers(${name} REUSE_FROM ${maker})
  else()
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${kind}.h)
    set_property(GLOBAL PROPERTY quorvel_room_pch_${kind} ${name})
  endif()
endfunction()

# quorvel_test_pch(qt_ROOM|gtest): the precompiled header every test program of that
# kind reuses (made once, on first use). The holder is compiled with the same options as
# the tests, which a reused header requires.
function(quorvel_test_pch kind)
  if(TARGET quorvel_test_pch_${kind})
    return()
  endif()
  add_library(quorvel_test_pch_${kind} STATIC ${PROJECT_SOURCE_DIR}/tests/common/pch_holder.cpp)
  target_link_libraries(quorvel_test_pch_${kind} PRIVATE quorvel_warnings quorvel_test_options Threads::Threads)
  if(kind MATCHES "^qt")
    target_link_libraries(quorvel_test_pch_${kind} PRIVATE Qt6::Test Qt6::Widgets)
  else()
    target_link_libraries(quorvel_test_pch_${kind} PRIVATE GTest::gtest GTest::gmock)
  endif()
  if(NOT kind MATCHES "^qt")
    set_target_properties(quorvel_test_pch_${kind} PROPERTIES AUTOMOC OFF)
  endif()
  string(REGEX REPLACE "_.*" "" header ${kind})
  target_precompile_headers(quorvel_test_pch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/pch_${header}.h)
endfunction()

# quorvel_add_test(NAME SOURCES... [DEPS libs...] [LABELS labels...] [QT] [COMMAND args...])
#   Plain tests link GoogleTest (gtest_main). QT tests are Qt Test programs that
#   run on the offscreen platform with a private HOME / XDG folders. COMMAND runs
#   instead of the program (which it starts itself), e.g. a script that drives it.
#   Labels: "protocol" marks the tests CI repeats under the sanitizers. Tests that use
#   the emulator list quorvel_emulator in DEPS.
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;DEPS;LABELS;COMMAND" ${ARGN})
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvel_warnings quorvel_test_options Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  if(ARG_QT)
    # Qt Test defines the test's own build folder, so a Qt header is shared per folder.
    get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    quorvel_test_pch(qt_${room})
    target_precompile_headers(${name} REUSE_FROM quorvel_test_pch_qt_${room})
    # A test includes its own moc output, which leaves AUTOMOC's unit empty: loading the
    # Qt header into it would cost seconds for nothing.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_RUNTIME_DIR=${home}/run")
  else()
    quorvel_test_pch(gtest)
    target_precompile_headers(${name} REUSE_FROM quorvel_test_pch_gtest)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  # quorvel_tests_LABEL builds the programs of one label alone (the TSan stage builds
  # quorvel_tests_protocol and nothing else).
  foreach(label IN LISTS ARG_LABELS)
    if(NOT TARGET quorvel_tests_${label})
      add_custom_target(quorvel_tests_${label})
    endif()
    add_dependencies(quorvel_tests_${label} ${name})
  endforeach()
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/run)
endfunction()

# quorvel_add_fuzzer(NAME SOURCES... [DEPS libs...])
function(quorvel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # quorvel_fuzzers builds every fuzz target and nothing else.
  if(NOT TARGET quorvel_fuzzers)
    add_custom_target(quorvel_fuzzers)
  endif()
  add_dependencies(quorvel_fuzzers ${name})
endfunction()
