// Every platform interface as a fake, installed for the lifetime of the
// object; files are the real Linux files (tests use temporary directories).
#pragma once

#include "platform/clock_fake.h"
#include "platform/console_fake.h"
#include "platform/display_fake.h"
#include "platform/environment_fake.h"
#include "platform/files_linux.h"
#include "platform/fossil_fake.h"
#include "platform/interrupts_fake.h"
#include "platform/keyboard_fake.h"
#include "platform/program_runner_fake.h"
#include "platform/services.h"

namespace tandem::platform {

struct FakeMachine {
  FakeMachine() {
    previous = Install({&files, &environment, &clock, &console, &fossil, &keyboard, &display, &interrupts, &runner});
  }
  ~FakeMachine() { Install(previous); }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  LinuxFiles files;
  FakeEnvironment environment;
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  FakeKeyboard keyboard;
  FakeDisplay display;
  FakeInterrupts interrupts;
  FakeProgramRunner runner;
  Services previous;
};

}  // namespace tandem::platform
