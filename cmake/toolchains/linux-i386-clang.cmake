# 32-bit x86 Linux with clang: the libFuzzer build.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
