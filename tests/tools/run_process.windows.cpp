/*
 * Starts a child with its standard output on a pipe and its standard error in a temporary file
 * that is deleted when closed. The pipe is drained first, then the process is awaited, its exit
 * code fetched and the file read back. If a step up to and including the start of the process
 * fails, the result keeps its defaults.
 */
#include <windows.h>

#include "tests/tools/run_process.hpp"

namespace tovik::testing {
namespace {

// CMake hands the program's path in the build machine's form; under Wine a POSIX path is
// reached through the drive that maps the root.
std::string windowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The child receives one string and splits it itself, so each argument is quoted to keep its
// spaces: {"/opt/a b", "-x"} gives "Z:\opt\a b" "-x".
std::string commandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) line += ' ';
    line += '"';
    line += i == 0 ? windowsPath(arguments[i]) : arguments[i];
    line += '"';
  }
  return line;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& arguments) {
  ProcessResult result;
  if (arguments.empty()) return result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // The pipe was created with both ends inheritable; only the write end is for the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // Standard error goes to a temporary file, read once the child is done, so that neither
  // stream can fill up while the other is read.
  char folder[MAX_PATH];
  char errorsPath[MAX_PATH];
  if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "qvk", 0, errorsPath) == 0) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return result;
  }
  HANDLE errors =
      CreateFileA(errorsPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (errors == INVALID_HANDLE_VALUE) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return result;
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = errors;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string line = commandLine(arguments);
  const std::string program = windowsPath(arguments[0]);
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // As long as this process holds a write end, ReadFile would wait for more data instead of
  // failing once the child has exited.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    CloseHandle(errors);
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
  // The child's inherited handle shares this file position, which its writes moved forward.
  SetFilePointer(errors, 0, nullptr, FILE_BEGIN);
  while (ReadFile(errors, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.errors.append(buffer, got);
  }
  CloseHandle(errors);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace tovik::testing
