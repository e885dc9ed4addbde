/*
 * Forks a child with standard output on a pipe and standard error in a temporary file, drains the
 * pipe, reaps the child and then reads the file back.
 */
#include <sys/wait.h>

#include <cstdio>
#include <unistd.h>

#include "tests/tools/run_process.hpp"

namespace tovik::testing {

ProcessResult runProcess(const std::vector<std::string>& arguments) {
  ProcessResult result;
  int pipeEnds[2];
  if (arguments.empty() || pipe(pipeEnds) != 0) return result;
  // Standard error goes to a file, read once the child is done, so that neither stream can
  // fill up while the other is read.
  FILE* errors = std::tmpfile();
  const pid_t child = errors ? fork() : -1;
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (errors) std::fclose(errors);
    return result;
  }
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(fileno(errors), STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent still held a write end, read() would never report end of file and the loop
  // below would hang.
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  // The child's descriptor shares this file's offset, which its writes moved forward, so reading
  // has to go back to the start.
  std::rewind(errors);
  std::size_t taken = 0;
  while ((taken = std::fread(buffer, 1, sizeof buffer, errors)) > 0)
    result.errors.append(buffer, taken);
  std::fclose(errors);
  return result;
}

}  // namespace tovik::testing
