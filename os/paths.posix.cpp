/*
 * Hands the path's own bytes to the C library, with no conversion.
 */
#include "os/paths.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tovik::os {

std::string ansiPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* openStream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int createForWriting(const std::filesystem::path& path) {
  // The process's umask takes its bits away from 0666, so 022 leaves 0644.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

}  // namespace tovik::os
