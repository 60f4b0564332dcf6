# SPDX-License-Identifier: MIT
# Build speed without changing what is built: ccache in front of the compiler and a
# faster linker, each only when installed and only when the user has not chosen one.

# ccache: never required. A launcher the user set (cache or -D) is kept.
find_program(QUORVEL_CCACHE ccache)
mark_as_advanced(QUORVEL_CCACHE)
if(QUORVEL_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUORVEL_CCACHE} CACHE STRING "Compiler launcher (ccache when installed)")
endif()

# Linker: mold, else lld, else the compiler's default. QUORVEL_LINKER=default keeps
# the compiler's own; a -fuse-ld= the user put in the linker flags wins.
set(QUORVEL_LINKER "" CACHE STRING "Linker to use: mold, lld, default (empty: the fastest installed)")
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=" AND NOT QUORVEL_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(_candidates ${QUORVEL_LINKER})
  if(NOT _candidates)
    set(_candidates mold lld)
  endif()
  foreach(_linker IN LISTS _candidates)
    string(MAKE_C_IDENTIFIER "QUORVEL_HAS_LD_${_linker}" _var)
    check_linker_flag(CXX "-fuse-ld=${_linker}" ${_var})
    if(${_var})
      add_link_options("-fuse-ld=${_linker}")
      message(STATUS "Linker: ${_linker}")
      break()
    endif()
  endforeach()
endif()
