/*
 * Wraps a program's run so that a window made only for it stays open until a key is pressed.
 */
#include "os/console.hpp"

#include <iostream>

#include "os/arguments.hpp"

namespace tovik::os {

int runConsoleProgram(int argc, char** argv, const std::function<void()>& explain, int usageStatus,
                      const std::function<int(const std::vector<std::string>&)>& run) {
  useUtf8Console();
  const std::vector<std::string> arguments = programArguments(argc, argv);
  // Asked before `run`, because a child still attached to the console would be counted too.
  const bool ownWindow = ownsConsoleWindow();
  if (arguments.empty() && ownWindow) {
    explain();
    waitForKey(std::cout, kCloseWindowPrompt);
    return usageStatus;
  }
  // The status is kept across the wait and returned unchanged.
  const int status = run(arguments);
  if (ownWindow) {
    std::cerr.flush();
    waitForKey(std::cout, kCloseWindowPrompt);
  }
  return status;
}

}  // namespace tovik::os
