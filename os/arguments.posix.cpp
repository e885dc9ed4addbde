/*
 * Takes argv as it stands and the program's own path from the /proc link.
 */
#include "os/arguments.hpp"

#include <system_error>

namespace tovik::os {

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path programFile() {
  std::error_code error;
  // With an error_code, a failure gives an empty path instead of an exception.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace tovik::os
