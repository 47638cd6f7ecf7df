// The Linux machine of the test programs, installed as Tandem installs it.
#pragma once

#include "platform/clock_linux.h"
#include "platform/console_linux.h"
#include "platform/environment_linux.h"
#include "platform/files_linux.h"
#include "platform/services.h"

namespace tandem::probes {

struct ProbeMachine {
  ProbeMachine() { platform::Install({.files = &files, .environment = &environment, .clock = &clock, .console = &console}); }
  platform::LinuxFiles files;
  platform::LinuxEnvironment environment;
  platform::LinuxClock clock;
  platform::LinuxConsole console;
};

}  // namespace tandem::probes
