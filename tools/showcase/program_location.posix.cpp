/*
 * Takes the program paths from compile-time macros and judges by the file name alone whether Wine
 * is needed.
 */
#include <filesystem>

#include "tools/showcase/program_location.hpp"

namespace refhost::showcase {

Programs defaultPrograms() {
  return {SHOWCASE_REFHOST, SHOWCASE_PLUGIN_LIBRARY, SHOWCASE_QVKIT, SHOWCASE_WINE_RUN};
}

bool runsUnderWine(const std::string& program) { return program.ends_with(".exe"); }

std::string pathFor(const std::string& program, const std::string& file) {
  const std::string absolute = std::filesystem::absolute(file).lexically_normal().string();
  // For a .exe, /tmp/a/../b.json becomes Z:/tmp/b.json; for other programs it becomes /tmp/b.json.
  return runsUnderWine(program) ? "Z:" + absolute : absolute;
}

std::string shownPath(const std::string& path) { return path; }

}  // namespace refhost::showcase
