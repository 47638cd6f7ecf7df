// Running a child program and waiting for it (the sysop's shell).
#pragma once

#include <string>
#include <vector>

namespace tandem::platform {

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program with the given command line and waits for it. Gives
  // false when it could not be started.
  bool Run(const std::string& program, const std::string& commandLine) { return Run(program, commandLine, {}); }
  // The same with NAME=value entries added to the child's environment (an
  // entry replaces a variable of the same name).
  virtual bool Run(const std::string& program, const std::string& commandLine,
                   const std::vector<std::string>& environment) = 0;
};

// The installed ProgramRunner (services.h installs it).
ProgramRunner& TheRunner();

}  // namespace tandem::platform
