// Runs another program (refhost, qvkit, or one of them under Wine) and waits for it.
#pragma once

#include <string>
#include <vector>

namespace refhost::showcase {

struct ProgramResult {
  int exitCode = -1;   // -1 when it could not be started or did not exit normally
  std::string output;  // its standard output when asked for, else empty
};

// `arguments[0]` is the program's path; no shell. Standard error stays the caller's; standard
// output too unless `captureOutput`.
ProgramResult runProgram(const std::vector<std::string>& arguments, bool captureOutput);

}  // namespace refhost::showcase
