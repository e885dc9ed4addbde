// Runs another program as a child process and waits for it: the showcase's steps (qvkit,
// refhost) and the tests' runs of every program. No shell, no search of PATH.
#pragma once

#include <string>
#include <vector>

namespace tovik::os {

struct ProgramRun {
  bool captureOutput = true;  // else standard output stays the caller's
  bool captureErrors = true;  // else standard error stays the caller's
};

struct ProgramResult {
  int exitCode = -1;   // -1 when it could not be started or did not exit normally
  std::string output;  // its standard output, when captured
  std::string errors;  // its standard error, when captured
};

// `arguments[0]` is the program's path, every argument UTF-8. On Windows the program is started
// by CreateProcessW with the command line that splits back into exactly these arguments
// (windowsCommandLine); a path of the build machine's form (/tmp/x) is reached through drive Z:,
// as under Wine. Standard error is collected in a temporary file while standard output is read,
// so that neither pipe can fill up while the other is read.
ProgramResult runProgram(const std::vector<std::string>& arguments, ProgramRun run = {});

}  // namespace tovik::os
