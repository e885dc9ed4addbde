/*
 * Nothing to set up here; the wait ends at the first character standard input delivers, or at its
 * end.
 */
#include "os/console.hpp"

#include <cstdio>
#include <ostream>

namespace tovik::os {

void useUtf8Console() {}

bool ownsConsoleWindow() { return false; }

void waitForKey(std::ostream& out, const char* prompt) {
  out << prompt << std::flush;
  std::getchar();
}

}  // namespace tovik::os
