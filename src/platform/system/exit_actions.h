// The one place where every layer registers what must be undone on every
// way out: normal end, an exit with a code, the fatal report, Ctrl-Break,
// termination and crash signals alike.
//
// Actions run last registered first, each at most once. They may run inside
// a signal handler, so an action uses only async-signal-safe calls (write,
// tcsetattr, open, fcntl, close) and touches no heap.
#pragma once

namespace tandem::platform {

enum class ExitReason {
  kNormal,     // a normal end, or an exit code the program chose
  kFatal,      // a run-time error report
  kCrash,      // SIGSEGV, SIGBUS, SIGILL, SIGFPE, exhausted memory
  kBreak,      // Ctrl-Break (SIGINT): the sysop's immediate stop
  kTerminate,  // SIGTERM or SIGHUP outside the relay loop
};

using ExitAction = void (*)(ExitReason reason);

// Registers an action; returns its slot for Unregister. At most 16 actions.
int RegisterExitAction(ExitAction action);
void UnregisterExitAction(int slot);

// Runs every registered action (last first) once with the given reason.
void RunExitActions(ExitReason reason);

}  // namespace tandem::platform
