/*
 * Forks, replaces the child by the program and collects what it writes. Output comes through a
 * pipe read to its end before the wait; errors go to an unnamed temporary file read after it.
 */
#include "os/run_program.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <unistd.h>

namespace tovik::os {
namespace {

std::string readAll(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments, ProgramRun run) {
  ProgramResult result;
  int pipeEnds[2] = {-1, -1};
  if (arguments.empty() || (run.captureOutput && pipe(pipeEnds) != 0)) return result;
  FILE* errors = run.captureErrors ? std::tmpfile() : nullptr;
  // Without the temporary file nothing is forked: -1 leads into the same clean-up as a failed
  // fork.
  const pid_t child = run.captureErrors && errors == nullptr ? -1 : fork();
  if (child < 0) {
    if (run.captureOutput) close(pipeEnds[0]), close(pipeEnds[1]);
    if (errors != nullptr) std::fclose(errors);
    return result;
  }
  if (child == 0) {
    if (run.captureOutput) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    if (errors != nullptr) dup2(fileno(errors), STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice. A failed execv therefore shows as exit code 127.
    _exit(127);
  }
  if (run.captureOutput) {
    // While the parent holds a write end, the pipe never reports its end and readAll would not
    // return.
    close(pipeEnds[1]);
    result.output = readAll(pipeEnds[0]);
    close(pipeEnds[0]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  if (errors != nullptr) {
    // The child wrote through the same file offset, which now stands after its last byte.
    std::rewind(errors);
    result.errors = readAll(fileno(errors));
    std::fclose(errors);
  }
  return result;
}

}  // namespace tovik::os
