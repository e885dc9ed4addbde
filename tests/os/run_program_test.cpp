/*
 * Starts the helper program PRINT_ARGUMENTS and compares what it reports with what it was given.
 * The helper writes each argument as a line of hexadecimal, which printed decodes from the
 * captured output, so tabs, empty arguments and bytes beyond ASCII can be compared exactly. Two
 * tests first copy the helper into a scratch folder. The Windows-only test bypasses runProgram and
 * creates the process itself, because it needs a raw command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os/paths.hpp"
#include "os/run_program.hpp"
#include "tests/os/os_scratch.hpp"

namespace tovik::os {
namespace {

namespace fs = std::filesystem;

// What print_arguments printed: its arguments, decoded from their hexadecimal lines.
std::vector<std::string> printed(const std::string& output) {
  std::vector<std::string> arguments;
  std::istringstream lines(output);
  std::string line;
  // An empty argument arrives as an empty line and is kept as an empty string, so the number of
  // arguments stays right.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string argument;
    // Two digits make one byte: "4a6f" becomes "Jo".
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
      argument += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// The program itself stands in a folder whose path holds a space and letters beyond ASCII, as
// the kit does when unpacked below C:\Users\José.
TEST(RunProgram, HandsEveryArgumentOverExactlyFromAFolderBeyondAscii) {
  const testing::ScratchFolder scratch;
  const fs::path program = scratch.path() / fs::path(PRINT_ARGUMENTS).filename();
  fs::copy_file(fs::path(PRINT_ARGUMENTS), program);
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  const std::vector<std::string> cases[] = {
      {"check", "C:\\my char\\", "--json"},
      {"", "two words", "tab\there", "a\\\\b"},
      {"Jos\xc3\xa9", "\xd0\x96\xd0\xb5\xd0\xbd\xd1\x8f \xe6\x97\xa5"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // The program's path leads the line but is not among the arguments the helper prints.
    std::vector<std::string> line{textOf(program)};
    line.insert(line.end(), arguments.begin(), arguments.end());
    const ProgramResult result = runProgram(line);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(printed(result.output), arguments);
    // Only the word is compared, since the line end after it can differ between platforms.
    EXPECT_EQ(result.errors.substr(0, 6), "errors");
  }
}

// How the showcase finds the programs beside it in the kit.
TEST(ProgramFile, IsTheProgramsOwnFileInAFolderBeyondAscii) {
  const testing::ScratchFolder scratch;
  const fs::path program = scratch.path() / fs::path(PRINT_ARGUMENTS).filename();
  fs::copy_file(fs::path(PRINT_ARGUMENTS), program);
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  const std::vector<std::string> where = printed(runProgram({textOf(program), "where"}).output);
  ASSERT_EQ(where.size(), 1u);
  // This compares the files themselves, so another spelling of the folder passes; the next line
  // checks the name.
  EXPECT_TRUE(fs::equivalent(pathOf(where[0]), program)) << where[0];
  EXPECT_EQ(pathOf(where[0]).filename(), program.filename());
}

TEST(RunProgram, GivesTheExitStatusAndLeavesUncapturedStreamsAlone) {
  ProgramResult result = runProgram({PRINT_ARGUMENTS, "exit=3"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(printed(result.output), std::vector<std::string>{"exit=3"});
  // The helper still writes both streams, but nothing is collected, so both strings stay empty.
  result =
      runProgram({PRINT_ARGUMENTS, "exit=5"}, {.captureOutput = false, .captureErrors = false});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "");
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  const testing::ScratchFolder scratch;
#ifdef _WIN32
  constexpr int kNotStarted = -1;
#else
  constexpr int kNotStarted = 127;  // the child that could not become the program
#endif
  EXPECT_EQ(runProgram({textOf(scratch.path() / "no such program")}).exitCode, kNotStarted);
  // With no program named the result is -1 on both platforms, not the 127 of a failed POSIX child.
  EXPECT_EQ(runProgram({}).exitCode, -1);
}

#ifdef _WIN32
// A command line as cmd's completion writes a folder, given to the system as it stands: the
// program still gets the folder it names.
TEST(RunProgram, AProgramGetsTheFolderMeantByAQuotedTrailingBackslash) {
  // The single backslash makes the following quote literal, so the system's splitter yields one
  // argument, C:\my char" --json. The helper must still report two.
  std::wstring line = L"print_arguments \"C:\\my char\\\" --json";
  const std::wstring program = fs::path(PRINT_ARGUMENTS).make_preferred().wstring();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  // Both pipe ends were created inheritable; the child should get only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // A path with no drive, such as \home\x, becomes Z:\home\x, the drive Wine maps to the Unix
  // root.
  const std::wstring path = program.front() == L'\\' ? L"Z:" + program : program;
  ASSERT_TRUE(CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  // While this process held a write end, ReadFile would never see the pipe end and the loop below
  // would hang.
  CloseHandle(writeEnd);
  std::string output;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output.append(buffer, got);
  CloseHandle(readEnd);
  // Waiting comes after draining, as a child blocked on a full pipe would never exit.
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::vector<std::string> arguments = printed(output);
  ASSERT_GE(arguments.size(), 2u) << output;
  EXPECT_EQ(arguments[0], "C:\\my char\\");
  EXPECT_EQ(arguments[1], "--json");
}
#endif

}  // namespace
}  // namespace tovik::os
