#include <filesystem>

#include "os/arguments.hpp"
#include "os/paths.hpp"
#include "tools/showcase/program_location.hpp"

namespace refhost::showcase {

namespace {

std::filesystem::path ownFolder() {
  const std::filesystem::path program = tovik::os::programFile();
  return program.empty() ? std::filesystem::current_path() : program.parent_path();
}

}  // namespace

Programs defaultPrograms() {
  const std::filesystem::path folder = ownFolder();
  return {tovik::os::textOf(folder / "refhost.exe"), tovik::os::textOf(folder / "tovik.dll"),
          tovik::os::textOf(folder / "qvkit.exe"), std::string()};
}

bool runsUnderWine(const std::string&) { return false; }

std::string pathFor(const std::string&, const std::string& file) {
  // lexically_normal turns every '/' into the preferred backslash.
  return tovik::os::textOf(std::filesystem::absolute(tovik::os::pathOf(file)).lexically_normal());
}

std::string shownPath(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  return shown;
}

}  // namespace refhost::showcase
