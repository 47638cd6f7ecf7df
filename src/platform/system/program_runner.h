// Running a child program and waiting for it (the sysop's shell).
#pragma once

#include <string>

namespace tandem::platform {

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program with the given command line and waits for it. Gives
  // false when it could not be started.
  virtual bool Run(const std::string& program, const std::string& commandLine) = 0;
};

// The installed ProgramRunner (services.h installs it).
ProgramRunner& TheRunner();

}  // namespace tandem::platform
