// Prints each argument it was given, as os::programArguments hands them, one a line in
// hexadecimal (so that no byte is lost to a console or a text mode), then exits with the status
// its first argument names when that is "exit=N". Writes "errors" to standard error. Given
// "where" alone, prints its own file (os::programFile) the same way instead.
#include <cstdio>
#include <string>

#include "os/arguments.hpp"
#include "os/paths.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = tovik::os::programArguments(argc, argv);
  if (arguments == std::vector<std::string>{"where"}) {
    arguments = {tovik::os::textOf(tovik::os::programFile())};
  }
  for (const std::string& argument : arguments) {
    for (const char c : argument) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("\n");
  }
  std::fprintf(stderr, "errors\n");
  if (!arguments.empty() && arguments[0].starts_with("exit="))
    return std::stoi(arguments[0].substr(5));
  return 0;
}
