// write_skinned_figure FOLDER: writes the skinned, textured figure of skinned_figure.hpp into a
// new FOLDER (refused when FOLDER exists).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tests/interchange/skinned_figure.hpp"

// Passes one folder name to writeSkinnedFigure once the arguments hold up. A lone --help or
// --version prints the text and so cannot name a folder. The exit status is 2 for a wrong argument
// count and 1 when the folder exists or a standard exception ends the writing.
int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
    std::puts("write_skinned_figure FOLDER: writes the export tests' skinned figure into FOLDER");
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: write_skinned_figure FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  if (std::filesystem::exists(folder)) {
    std::fprintf(stderr, "%s: error: already exists; not replaced\n", argv[1]);
    return 1;
  }
  try {
    tovik::interchange::testing::writeSkinnedFigure(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
