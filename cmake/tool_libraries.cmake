# The header-only libraries of the tools, the reference host's programs and the tests:
# nlohmann-json and CLI11 from their CMake packages, stb through pkg-config.
#   tovik::tool_headers  nlohmann-json and CLI11 (<nlohmann/json.hpp>, <CLI/CLI.hpp>)
#   tovik::stb           stb (<stb/stb_image_write.h>, and <stb_image_write.h> as stb.pc says)
#   tovik::tinygltf      tinygltf's one header (<tiny_gltf.h>), on nlohmann-json
#
# Their include folder is usually the system's own (/usr/include), which the mingw build must
# not see: it holds glibc's headers. So every build reaches them through a folder of its own
# that links only each library's headers, taken from the include folder the package names.
# The packages are looked up outside the cross build's root path, since header-only packages
# serve every target.
find_package(nlohmann_json 3.10 REQUIRED CONFIG CMAKE_FIND_ROOT_PATH_BOTH)
find_package(CLI11 2.1 REQUIRED CONFIG CMAKE_FIND_ROOT_PATH_BOTH)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOVIK_STB REQUIRED stb)

# The first folder of `target`'s include folders that holds `header`.
function(tovik_header_folder target header output)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(folder IN LISTS folders)
    if(EXISTS "${folder}/${header}")
      set(${output} "${folder}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${target} names no include folder holding ${header} (${folders})")
endfunction()

# Makes `link_folder`/`name` a link to `target_folder` (again if it led elsewhere).
function(tovik_link_headers link_folder name target_folder)
  file(MAKE_DIRECTORY "${link_folder}")
  set(link "${link_folder}/${name}")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
    if(current STREQUAL target_folder)
      return()
    endif()
    file(REMOVE "${link}")
  endif()
  file(CREATE_LINK "${target_folder}" "${link}" SYMBOLIC)
endfunction()

set(tovik_tool_include_dir ${PROJECT_BINARY_DIR}/tool-headers)
tovik_header_folder(nlohmann_json::nlohmann_json nlohmann/json.hpp json_folder)
tovik_header_folder(CLI11::CLI11 CLI/CLI.hpp cli11_folder)
tovik_link_headers(${tovik_tool_include_dir} nlohmann ${json_folder}/nlohmann)
tovik_link_headers(${tovik_tool_include_dir} CLI ${cli11_folder}/CLI)
add_library(tovik_tool_headers INTERFACE)
add_library(tovik::tool_headers ALIAS tovik_tool_headers)
target_include_directories(tovik_tool_headers SYSTEM INTERFACE ${tovik_tool_include_dir})

set(stb_folder "")
foreach(folder IN LISTS TOVIK_STB_INCLUDE_DIRS)
  if(EXISTS "${folder}/stb_image_write.h")
    set(stb_folder "${folder}")
  endif()
endforeach()
if(NOT stb_folder)
  message(FATAL_ERROR "stb.pc names no include folder holding stb_image_write.h "
                      "(${TOVIK_STB_INCLUDE_DIRS})")
endif()
set(tovik_stb_include_dir ${PROJECT_BINARY_DIR}/stb-headers)
tovik_link_headers(${tovik_stb_include_dir} stb ${stb_folder})
add_library(tovik_stb INTERFACE)
add_library(tovik::stb ALIAS tovik_stb)
target_include_directories(tovik_stb SYSTEM INTERFACE ${tovik_stb_include_dir} ${stb_folder})

# tinygltf is one header in the system's include folder; it is linked alone into a folder of its
# own for the same reason as the others.
find_file(TOVIK_TINYGLTF_HEADER tiny_gltf.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(tovik_tinygltf_include_dir ${PROJECT_BINARY_DIR}/tinygltf-headers)
file(MAKE_DIRECTORY "${tovik_tinygltf_include_dir}")
if(NOT EXISTS "${tovik_tinygltf_include_dir}/tiny_gltf.h")
  file(CREATE_LINK "${TOVIK_TINYGLTF_HEADER}" "${tovik_tinygltf_include_dir}/tiny_gltf.h" SYMBOLIC)
endif()
add_library(tovik_tinygltf INTERFACE)
add_library(tovik::tinygltf ALIAS tovik_tinygltf)
target_include_directories(tovik_tinygltf SYSTEM INTERFACE ${tovik_tinygltf_include_dir})
target_link_libraries(tovik_tinygltf INTERFACE tovik::tool_headers)
