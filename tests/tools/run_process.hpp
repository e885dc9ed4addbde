// Runs a program as a child process and collects its standard output, for tests of command-line
// tools that must run in a process of their own.
#pragma once

#include <string>
#include <vector>

namespace tovik::testing {

struct ProcessResult {
  int exitCode = -1;   // -1 when the program could not be started or did not exit normally
  std::string output;  // everything it wrote to standard output
  std::string errors;  // everything it wrote to standard error
};

// `arguments[0]` is the program's path. Arguments are passed as they are (no shell).
ProcessResult runProcess(const std::vector<std::string>& arguments);

}  // namespace tovik::testing
