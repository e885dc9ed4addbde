// The tests run the programs through the programs' own runner (os/run_program.hpp), with both
// streams collected.
#pragma once

#include <string>
#include <vector>

#include "os/run_program.hpp"

namespace tovik::testing {

using ProcessResult = os::ProgramResult;

inline ProcessResult runProcess(const std::vector<std::string>& arguments) {
  return os::runProgram(arguments);
}

}  // namespace tovik::testing
