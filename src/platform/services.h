// The machine as the program sees it: one installed implementation of each
// platform interface. main installs the Linux implementations; tests install
// fakes.
//
// This locator is kept for what stands in for DOS and the BIOS, the calls a
// DOS program makes wherever it is: the FOSSIL driver's calls
// (fossil_calls.h), the console, keyboard, screen, clock, environment,
// interrupts and program runner as the start-up, the status screen, the
// editor and the shell use them. The link takes GAB's files and the clock of
// their waits from it once, when it is made (MakeLink), and hands them on:
// the conference reaches them only through LinkView's WorkServices, and
// gabsim hands its own. What the link owns is never here either: the
// settings, the command line's arguments and values, the output window with
// its emulator and log, the suppression list, the relay loop's state and
// the conference's way out (lines sent, notices, console lines) are handed
// to each room (Link, LinkView).
#pragma once

#include "platform/line/fossil_driver.h"
#include "platform/system/change_watch.h"
#include "platform/system/clock.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/interrupts.h"
#include "platform/system/program_file.h"
#include "platform/system/program_runner.h"
#include "platform/terminal/console.h"
#include "platform/terminal/display.h"
#include "platform/terminal/keyboard.h"

namespace tandem::platform {

struct Services {
  Files* files = nullptr;
  Environment* environment = nullptr;
  Clock* clock = nullptr;
  Console* console = nullptr;
  FossilDriver* fossil = nullptr;
  Keyboard* keyboard = nullptr;
  Display* display = nullptr;
  Interrupts* interrupts = nullptr;
  ProgramRunner* runner = nullptr;
  ProgramFile* programFile = nullptr;
  ChangeWatch* changeWatch = nullptr;
};

// Installs a set of implementations; gives the set that was installed.
Services Install(const Services& services);
// What is installed now (absent services are null), for callers that act
// only when a service is there.
const Services& InstalledServices();

// Each interface's header declares the accessor of the installed one
// (TheFiles(), TheClock(), ...); they are defined here.

}  // namespace tandem::platform
