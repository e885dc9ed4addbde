/*
 * Splits the wide command line into UTF-8 arguments and asks Windows for the program's file.
 */
#include "os/arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "os/command_line.hpp"
#include "os/wide_text.hpp"

namespace tovik::os {

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  // Entry 0 is the program's name, so the arguments start at 1.
  for (int i = 1; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
  LocalFree(wide);
  return repairQuotedBackslashes(arguments);
}

std::filesystem::path programFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::filesystem::path();
    // A length equal to the buffer's size means the path was cut short, so the buffer doubles
    // (260, 520, 1040) until one character stays free.
    if (length < path.size()) return std::filesystem::path(path.substr(0, length));
    path.resize(path.size() * 2);
  }
}

}  // namespace tovik::os
