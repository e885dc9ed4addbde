// Writing one whole file for the authoring writers.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tovik::authoring::detail {

// Writes `size` bytes to `path`, replacing the file (its folder must exist). The bytes go in one
// call where the system takes them so; on Linux the size of a large file is told to the file
// system first, which then places its blocks at once instead of page by page as the bytes
// arrive. Throws std::runtime_error "cannot create PATH: reason" or "cannot write PATH: reason".
void writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t size);

}  // namespace tovik::authoring::detail
