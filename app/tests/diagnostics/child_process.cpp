/*
 * Forks, redirects the child's output and error into files, and replaces the child with the
 * diagnostics program. The parent then waits in a loop, passing signals on when it is the tracer,
 * and reads both files only after the child has ended. The files live in a temporary folder that
 * is removed before the result is returned.
 */
#include "app/tests/diagnostics/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string MakeTemporaryFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The process id keeps test programs running side by side out
  // of each other's folders.
  std::filesystem::path folder = std::filesystem::path(base != nullptr && base[0] != '\0' ? base : "/tmp") /
                                 (std::string("diagnostics-") + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

ChildResult RunDiagnosticsChild(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment, bool traced) {
  std::string folder = MakeTemporaryFolder("child-output");
  std::string outputPath = folder + "/stdout", errorPath = folder + "/stderr";
  std::vector<char*> argv;
  std::string program = DIAGNOSTICS_CHILD_PATH;
  argv.push_back(program.data());
  // execv wants writable char pointers, so argv points into these copies, which must not be
  // resized afterwards.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    // The child's faults are the test's subject: the sanitizers leave the signals to it.
    setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0", 1);
    // _exit skips the exit handlers inherited from the test program; 120 tells a refused trace
    // from 121, a failed exec.
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(120);
    execv(argv[0], argv.data());
    _exit(121);
  }
  ChildResult result;
  int status = 0;
  while (waitpid(child, &status, 0) == child) {
    if (WIFSTOPPED(status)) {
      // As a tracer: the stop after exec passes silently, every signal is handed on.
      int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
      continue;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
  }
  result.status = status;
  result.output = ReadWholeFile(outputPath);
  result.errors = ReadWholeFile(errorPath);
  std::filesystem::remove_all(folder);
  return result;
}
