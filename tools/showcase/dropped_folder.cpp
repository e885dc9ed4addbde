#include "tools/showcase/dropped_folder.hpp"

#include <filesystem>

#include "os/paths.hpp"

namespace refhost::showcase {

std::vector<std::string> droppedFolderArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || arguments[0].starts_with("-") ||
      !tovik::os::isFolder(arguments[0])) {
    return arguments;
  }
  std::filesystem::path folder = tovik::os::pathOf(arguments[0]);
  // "C:\my char\" names the folder "my char", whose GIF stands beside it.
  if (!folder.has_filename()) folder = folder.parent_path();
  std::filesystem::path gif = folder;
  gif += ".gif";
  return {arguments[0], "--out", tovik::os::textOf(gif)};
}

}  // namespace refhost::showcase
