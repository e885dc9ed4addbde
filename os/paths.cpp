#include "os/paths.hpp"

#include <system_error>

namespace tovik::os {

// char8_t strings are UTF-8 by definition, so the standard library converts them as such on
// every system.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool isFolder(const std::string& utf8) {
  std::error_code error;
  return std::filesystem::is_directory(pathOf(utf8), error);
}

bool isRegularFile(const std::string& utf8) {
  std::error_code error;
  return std::filesystem::is_regular_file(pathOf(utf8), error);
}

}  // namespace tovik::os
