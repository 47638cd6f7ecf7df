// Test support: the built gabsim command run as a process of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/conference_testing.h"

namespace tandem::gabsim {

struct ProcessResult {
  int code;
  std::string out;
  std::string err;
};

// Runs TANDEM_BUILD_DIR/gabsim with the arguments; its standard output and
// error go to files in `scratch`, so neither can fill a pipe.
inline ProcessResult RunGabsimProcess(const testing::WorkDir& scratch, std::vector<std::string> args) {
  std::string program = TANDEM_BUILD_DIR "/gabsim";
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string out = scratch / "out", err = scratch / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.Read("out"), scratch.Read("err")};
}

}  // namespace tandem::gabsim
