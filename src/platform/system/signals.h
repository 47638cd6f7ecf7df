// Every signal whose default would end Tandem has a decided meaning (the
// table kSignalMeanings in signals.cc; the manual page lists it):
//
// - kCrash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP): the
//   exit actions run (kCrash), then the fatal report of run-time error 216
//   (SIGFPE: 200), exit code 3.
// - kBreak, SIGINT, Ctrl-Break: the exit actions run (kBreak), "^C" and a
//   line end are written, exit code 255.
// - kTerminate (SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGPWR): the exit actions
//   run (kTerminate), exit code 0; or, while termination is deferred, only
//   recorded (and the wake descriptor made readable) for the program, which
//   then ends the link as ESC does.
// - kIgnore (SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
//   SIGXFSZ, the real-time signals): a write to a closed pipe fails with
//   EPIPE instead; SIGUSR1 may be taken over by the traffic log.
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

// While deferred, the terminating signals only set TerminationRequested().
// Entering the deferred mode from the immediate one starts with no request;
// asking for it again keeps a request already made.
void SetTerminationDeferred(bool deferred);
bool TerminationRequested();

// Readable once termination has been requested while deferred (it stays
// so): a wait that polls it ends on the request. -1 before the handlers
// are installed.
int TerminationWakeFd();

// The end that a terminating signal asks for, asked by the program itself
// (a console or terminal that has gone away): like SIGHUP.
void RequestTermination();

// The sysop's key for the end (ESC), looked for by waits that read no keys
// themselves (a send on a line that takes nothing); none by default.
using EndKeyCheck = bool (*)();
void SetEndKeyCheck(EndKeyCheck check);
// For such a wait: true when the end is requested, or the end key waits, in
// which case the end is requested as by SIGTERM.
bool EndAskedWhileWaiting();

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
