// Command lines of Windows, which a program receives as one string and splits itself (msvcrt's
// start-up and CommandLineToArgvW split alike): pure text rules, so that every system tests them.
#pragma once

#include <string>
#include <vector>

namespace tovik::os {

// The command line that splits back into exactly `arguments`: an argument is quoted when it is
// empty or holds a space, a tab or a quote; inside quotes, backslashes are doubled where they
// stand before a quote (the closing one included) and a quote is escaped.
std::string windowsCommandLine(const std::vector<std::string>& arguments);

// A path typed as "C:\my char\" reaches the program as `C:\my char"`: the quoted trailing
// backslash escapes the closing quote, which then stays in the argument, and whatever followed
// on the line (" --json") is glued onto it. A Windows name never holds a quote, so an argument
// that holds one is taken as such a path: up to the first quote, with the backslash put back,
// and the words after it as arguments of their own. Other arguments stay as they are.
std::vector<std::string> repairQuotedBackslashes(const std::vector<std::string>& arguments);

}  // namespace tovik::os
