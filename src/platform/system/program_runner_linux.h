// Running a child program on Linux, the way a shell runs a foreground
// command: the child starts with default signal handling and an empty signal
// mask and inherits only standard input, output and error; Tandem ignores
// SIGINT and SIGQUIT while it waits (so Ctrl-C in the child's terminal ends
// the child, not the link) and puts them back afterwards. The child is
// always waited for; when Tandem's end is requested meanwhile, the child and
// its process group get SIGHUP, and SIGKILL after 5 s.
#pragma once

#include "platform/system/program_runner.h"

namespace tandem::platform {

class LinuxProgramRunner : public ProgramRunner {
 public:
  // The command line is split at blanks into the program's arguments; no
  // shell sees it. A program name without '/' is looked up in PATH.
  using ProgramRunner::Run;
  bool Run(const std::string& program, const std::string& commandLine,
           const std::vector<std::string>& environment) override;
};

}  // namespace tandem::platform
