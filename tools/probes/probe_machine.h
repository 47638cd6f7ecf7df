// The Linux machine of the test programs, installed as Tandem installs it,
// and the main they share.
#pragma once

#include <string>
#include <vector>

#include "link/fatal_error_report.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/environment_linux.h"
#include "platform/system/files_linux.h"
#include "platform/system/program_file_linux.h"
#include "platform/terminal/console_linux.h"

namespace tandem::probes {

struct ProbeMachine {
  ProbeMachine() {
    platform::Install({.files = &files,
                       .environment = &environment,
                       .clock = &clock,
                       .console = &console,
                       .programFile = &programFile});
  }
  platform::LinuxFiles files;
  platform::LinuxEnvironment environment;
  platform::LinuxClock clock;
  platform::LinuxConsole console;
  platform::LinuxProgramFile programFile;
};

// A probe's main: the machine installed, then `run` with the arguments,
// ended as Tandem ends a run.
inline int RunProbe(int argc, char** argv, void (*run)(const std::vector<std::string>&)) {
  ProbeMachine machine;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunUntilTheEnd([&] { run(arguments); });
}

}  // namespace tandem::probes
