/*
 * Passes the process's arguments to runCommandLine, with standard output for results and standard
 * error for complaints. runConsoleProgram takes the introduction, the usage exit code and the
 * command runner as values, so this file settles what is said and run and leaves to the console
 * helper when each is used.
 */
#include <iostream>

#include "os/console.hpp"
#include "tools/qvkit/commands.hpp"

namespace {

// Started by a double-click, with nothing to do: what the program is for, and how to use it.
void explainItself() {
  std::cout << "qvkit.exe checks a character folder the way the plug-in loads it, writes the\n"
            << "sample character, imports glTF 2.0 and exports it, and packages a character\n"
            << "for players.\n\n"
            << "Drop a character folder (the one that holds system) on qvkit.exe to check it.\n"
            << "For everything else, open a command prompt in this folder (type cmd into\n"
            << "Explorer's address bar and press Enter) and run, for instance:\n"
            << "  qvkit.exe check \"C:\\path\\to\\my character\"\n"
            << "qvkit.exe --help lists every command.\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  return tovik::os::runConsoleProgram(
      argc, argv, explainItself, qvkit::kExitUsage, [](const std::vector<std::string>& arguments) {
        return qvkit::runCommandLine(arguments, std::cout, std::cerr);
      });
}
