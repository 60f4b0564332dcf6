# SPDX-License-Identifier: MIT
# Shared build settings and the one helper every test goes through.

# Warnings for every target of ours.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion)

# quorvel_library(NAME SOURCES... [DEPS libs...])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE quorvel_warnings)
endfunction()

# quorvel_test_pch(qt|gtest): the precompiled header every test program of that kind
# reuses (made once, on first use). The holder is compiled with the same options as
# the tests, which a reused header requires.
function(quorvel_test_pch kind)
  if(TARGET quorvel_test_pch_${kind})
    return()
  endif()
  add_library(quorvel_test_pch_${kind} STATIC ${PROJECT_SOURCE_DIR}/tests/common/pch_holder.cpp)
  target_link_libraries(quorvel_test_pch_${kind} PRIVATE quorvel_warnings Threads::Threads)
  if(kind STREQUAL "qt")
    target_link_libraries(quorvel_test_pch_${kind} PRIVATE Qt6::Test Qt6::Widgets)
  else()
    target_link_libraries(quorvel_test_pch_${kind} PRIVATE GTest::gtest GTest::gmock)
  endif()
  target_precompile_headers(quorvel_test_pch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/pch_${kind}.h)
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
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvel_warnings Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  if(ARG_QT)
    quorvel_test_pch(qt)
    target_precompile_headers(${name} REUSE_FROM quorvel_test_pch_qt)
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_RUNTIME_DIR=${home}/run")
  else()
    quorvel_test_pch(gtest)
    target_precompile_headers(${name} REUSE_FROM quorvel_test_pch_gtest)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/run)
endfunction()

# quorvel_add_fuzzer(NAME SOURCES... [DEPS libs...])
function(quorvel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
