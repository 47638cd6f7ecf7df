// The Linux machine of the test programs, installed as Tandem installs it.
#pragma once

#include "platform/system/clock_linux.h"
#include "platform/terminal/console_linux.h"
#include "platform/system/environment_linux.h"
#include "platform/system/files_linux.h"
#include "platform/system/program_file_linux.h"
#include "platform/services.h"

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

}  // namespace tandem::probes
