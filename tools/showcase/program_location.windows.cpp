/*
 * Looks for the programs in the running executable's own folder, so the current directory normally
 * does not matter, and gives paths with backslashes.
 */
#include <windows.h>

#include <filesystem>

#include "tools/showcase/program_location.hpp"

namespace refhost::showcase {

namespace {

std::filesystem::path ownFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the name was cut short, so its parent could be a wrong folder; the
  // current directory is used then, as on failure.
  if (length == 0 || length == MAX_PATH) return std::filesystem::current_path();
  return std::filesystem::path(std::string(path, length)).parent_path();
}

}  // namespace

Programs defaultPrograms() {
  const std::filesystem::path folder = ownFolder();
  return {(folder / "refhost.exe").string(), (folder / "tovik.dll").string(),
          (folder / "qvkit.exe").string(), std::string()};
}

bool runsUnderWine(const std::string&) { return false; }

std::string pathFor(const std::string&, const std::string& file) {
  // lexically_normal turns every '/' into the preferred backslash.
  return std::filesystem::absolute(file).lexically_normal().string();
}

std::string shownPath(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  return shown;
}

}  // namespace refhost::showcase
