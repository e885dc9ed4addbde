# giflib for the showcase. The Linux builds take Debian's i386 package. Debian has no mingw build
# of it, so for Windows scripts/bootstrap fetches Debian's source package (apt-get source, which
# checks it against the archive's signed index and applies Debian's patches) into
# build/sources/, and this builds the library from it, statically: showcase.exe needs no DLL.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_package(GIF 5 REQUIRED)
  return()
endif()
if(TARGET GIF::GIF)
  return()
endif()

set(TOVIK_GIFLIB_SOURCE "" CACHE PATH
    "giflib's source folder for the mingw build (default: the newest build/sources/giflib-*)")
set(giflib_source "${TOVIK_GIFLIB_SOURCE}")
if(NOT giflib_source)
  file(GLOB candidates LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/build/sources/giflib-*")
  list(SORT candidates COMPARE NATURAL)
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}/gif_lib.h")
      set(giflib_source "${candidate}")
    endif()
  endforeach()
endif()
if(NOT giflib_source OR NOT EXISTS "${giflib_source}/gif_lib.h")
  message(FATAL_ERROR "No giflib source for the mingw build of the showcase: scripts/bootstrap "
                      "fetches it into build/sources/ (or set TOVIK_GIFLIB_SOURCE).")
endif()

# The library's own sources, as its Makefile lists them.
set(giflib_files dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c
                 openbsd-reallocarray.c quantize.c)
list(TRANSFORM giflib_files PREPEND "${giflib_source}/")
add_library(tovik_giflib STATIC ${giflib_files})
target_include_directories(tovik_giflib SYSTEM PUBLIC "${giflib_source}")
# Its code is not ours to warn about.
target_compile_options(tovik_giflib PRIVATE -w)
add_library(GIF::GIF ALIAS tovik_giflib)
message(STATUS "giflib for the showcase: built from ${giflib_source}")
