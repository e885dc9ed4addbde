// The program's arguments as UTF-8, its own path, and the folder it stands in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovik::os {

// The arguments after the program's name. On Windows they are taken from the wide command line
// (argv holds them in the ANSI code page, which loses letters) and repaired by
// repairQuotedBackslashes; elsewhere argv[1] on, as they are.
std::vector<std::string> programArguments(int argc, char** argv);

// The running program's file (GetModuleFileNameW on Windows, /proc/self/exe elsewhere); empty
// when it cannot be found.
std::filesystem::path programFile();

}  // namespace tovik::os
