// The programs' command lines through CLI11, with the arguments as os::programArguments gives
// them (UTF-8 on Windows) and paths checked through the wide API: CLI11's own existence checks
// hand a std::string to std::filesystem, which on Windows reads it in the narrow code page.
#pragma once

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "os/console.hpp"
#include "os/paths.hpp"

namespace tovik::os {

inline CLI::Validator existingFolder() {
  return CLI::Validator(
      [](std::string& path) {
        return isFolder(path) ? std::string() : "Folder does not exist: " + path;
      },
      "DIR");
}

inline CLI::Validator existingFile() {
  return CLI::Validator(
      [](std::string& path) {
        return isRegularFile(path) ? std::string() : "File does not exist: " + path;
      },
      "FILE");
}

// Started by a double-click (no arguments, a console window of its own that closes when the
// program ends): the program's help, kept on screen until a key is pressed. True when it was so.
inline bool explainedToADoubleClick(const CLI::App& app,
                                    const std::vector<std::string>& arguments) {
  if (!arguments.empty() || !ownsConsoleWindow()) return false;
  std::cout << app.help() << "\n";
  waitForKey(std::cout, kCloseWindowPrompt);
  return true;
}

// CLI11 takes the words last first.
inline void parseArguments(CLI::App& app, std::vector<std::string> arguments) {
  std::reverse(arguments.begin(), arguments.end());
  app.parse(arguments);
}

}  // namespace tovik::os
