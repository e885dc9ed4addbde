/*
 * Words the outcome of a file read as a clause that callers can put into their own messages.
 */
#include "interchange/regular_file.hpp"

#include <string>

namespace tovik::interchange {

std::string fileReadProblem(FileRead result, uint64_t limit) {
  switch (result) {
    case FileRead::ok:
      return "it was read";
    case FileRead::missing:
      return "there is no such file";
    case FileRead::notRegular:
      return "it is not a regular file (a folder, FIFO or device); only regular files are read";
    case FileRead::tooLarge:
      // The shift turns bytes into whole MiB, rounding down: 268435456 bytes read as 256.
      return "it holds more than " + std::to_string(limit >> 20) +
             " MiB, the most a file read here may hold";
    case FileRead::failed:
      break;
  }
  return "it cannot be read";
}

}  // namespace tovik::interchange
