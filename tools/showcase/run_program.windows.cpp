#include <windows.h>

#include "tools/showcase/run_program.hpp"

namespace refhost::showcase {

namespace {

// One argument as CommandLineToArgvW and msvcrt's start-up split it back: quoted when it holds a
// space, a tab or a quote; backslashes doubled only where they stand before a quote.
void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments, bool captureOutput) {
  ProgramResult result;
  if (arguments.empty()) return result;
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    appendQuoted(line, argument);
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (captureOutput) {
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  // The program is named by its path; no search of PATH, no shell.
  const BOOL started = CreateProcessA(arguments.front().c_str(), line.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  if (!started) {
    if (readEnd != nullptr) CloseHandle(readEnd);
    return result;
  }
  if (captureOutput) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
    CloseHandle(readEnd);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace refhost::showcase
