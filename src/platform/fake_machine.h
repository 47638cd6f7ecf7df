// Every platform interface as a fake, installed for the lifetime of the
// object; files are the real Linux files (tests use temporary directories).
#pragma once

#include "platform/line/fossil_fake.h"
#include "platform/services.h"
#include "platform/system/change_watch_fake.h"
#include "platform/system/clock_fake.h"
#include "platform/system/environment_fake.h"
#include "platform/system/files_linux.h"
#include "platform/system/interrupts_fake.h"
#include "platform/system/program_file_fake.h"
#include "platform/system/program_runner_fake.h"
#include "platform/terminal/console_fake.h"
#include "platform/terminal/display_fake.h"
#include "platform/terminal/keyboard_fake.h"

namespace tandem::platform {

struct FakeMachine {
  FakeMachine() {
    previous = Install({&files, &environment, &clock, &console, &fossil, &keyboard, &display, &interrupts, &runner,
                        &programFile, &changeWatch});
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
  FakeProgramFile programFile;
  FakeChangeWatch changeWatch;
  Services previous;
};

}  // namespace tandem::platform
