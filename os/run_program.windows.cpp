/*
 * Starts the program with inheritable handles, reads its output pipe until it ends, waits for the
 * exit, and only then reads the errors from their temporary file. Each handle the run opens is put
 * into a Handle, so every early return closes what was opened before it and leaves the exit code
 * at -1.
 */
#include "os/run_program.hpp"

#include <windows.h>

#include <memory>

#include "os/command_line.hpp"
#include "os/wide_text.hpp"

namespace tovik::os {
namespace {

// Windows calls report a missing handle as null or as INVALID_HANDLE_VALUE, depending on the call;
// neither may be closed.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A path handed in the build machine's form (/tmp/x) is reached through the drive that maps the
// root under Wine; any path with '/' takes the system's separators.
std::string programPath(std::string path) {
  // "/tmp/x" becomes "Z:/tmp/x" here and "Z:\tmp\x" after the loop.
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Serves the pipe and the file alike: ReadFile fails once the pipe's last write end is closed, and
// succeeds with 0 bytes at the end of a file.
std::string readAll(HANDLE from) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// A temporary file that the child writes as its standard error, deleted when closed.
Handle errorsFile(SECURITY_ATTRIBUTES& inherit) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW picks a free name and creates the file, which is why
  // the open below must accept an existing one.
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tvk", 0, path) == 0) {
    return Handle();
  }
  HANDLE file =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // A failed open becomes null, so the caller can test the Handle as a bool.
  return Handle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments, ProgramRun run) {
  ProgramResult result;
  if (arguments.empty()) return result;
  std::vector<std::string> line = arguments;
  // Only the program's path is rewritten; the other arguments reach the child as given, slashes
  // included.
  line.front() = programPath(line.front());
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring commandLine = wideOf(windowsCommandLine(line));
  const std::wstring program = wideOf(line.front());

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (run.captureOutput && !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  const Handle reading(readEnd);
  Handle writing(writeEnd);
  // Both pipe ends were created inheritable. The child needs only the write end, so the read end
  // is kept from it.
  if (readEnd != nullptr) SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const Handle errors = run.captureErrors ? errorsFile(inherit) : Handle();
  if (run.captureErrors && !errors) return result;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The flag makes all three handles count, so the streams that are not captured are filled in
  // with the caller's own. Without the flag the three are ignored.
  if (run.captureOutput || run.captureErrors) startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = run.captureOutput ? writeEnd : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = run.captureErrors ? errors.get() : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  // The child holds its own end now; ours must go, or the pipe never ends.
  writing.reset();
  if (!started) return result;
  const Handle thread(process.hThread);
  const Handle child(process.hProcess);
  // Read before the wait: a child that fills the pipe blocks until someone empties it, and would
  // never exit.
  if (run.captureOutput) result.output = readAll(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
  if (run.captureErrors) {
    // The inherited handle shares one file position with this one, so it stands where the child
    // stopped writing.
    SetFilePointer(errors.get(), 0, nullptr, FILE_BEGIN);
    result.errors = readAll(errors.get());
  }
  return result;
}

}  // namespace tovik::os
