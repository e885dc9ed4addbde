/*
 * Forks and execs the program, drains any captured output through a pipe, and only then waits,
 * since a child blocked on a full pipe would never exit.
 */
#include "tools/showcase/run_program.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace refhost::showcase {

ProgramResult runProgram(const std::vector<std::string>& arguments, bool captureOutput) {
  ProgramResult result;
  int pipeEnds[2] = {-1, -1};
  if (arguments.empty() || (captureOutput && pipe(pipeEnds) != 0)) return result;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    if (captureOutput) close(pipeEnds[0]), close(pipeEnds[1]);
    return result;
  }
  if (child == 0) {
    if (captureOutput) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and unflushed stdio buffers copied from the parent, which
    // would otherwise take effect twice.
    _exit(127);
  }
  if (captureOutput) {
    // While the parent holds this end open, read never reports end of file.
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace refhost::showcase
