// Signals that end Tandem, each turned into one of its ways out.
//
// - SIGSEGV, SIGBUS, SIGILL: the exit actions run (kCrash), then the fatal
//   report of run-time error 216 (SIGFPE: 200), exit code 3.
// - SIGINT is Ctrl-Break: the exit actions run (kBreak), "^C" and a line
//   end are written, exit code 255.
// - SIGTERM, SIGHUP: the exit actions run (kTerminate), exit code 0; or,
//   while termination is deferred, only recorded for the relay loop, which
//   then ends the link as ESC does.
//
// Handlers write with write(2) only and touch no heap; a crash handler runs
// on its own stack, so a stack overflow is reported too.
#pragma once

#include "platform/system/run_time_error.h"

namespace tandem::platform {

// Writes the report of a crash; called inside the signal handler, so it must
// be async-signal-safe.
using CrashReport = void (*)(int number, ErrorLocation location);

void InstallSignalHandlers(CrashReport report);

// While deferred, SIGTERM and SIGHUP only set TerminationRequested().
void SetTerminationDeferred(bool deferred);
bool TerminationRequested();

// SIGUSR1 asks the log files to be opened again (after log rotation): from
// the first call on, the handler only counts the signal; each log compares
// the count with the one it last saw before its next line.
void CatchLogReopenSignal();
unsigned LogReopenCount();

// The location of a fault at a code address: relative to the program's
// image when it lies in the program's own code, else 0:0 (a library's
// address moves from run to run).
ErrorLocation FaultLocation(const void* codeAddress);

}  // namespace tandem::platform
