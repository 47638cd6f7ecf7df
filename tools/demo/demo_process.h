// How the demo's helper processes end: on SIGTERM, SIGHUP or SIGINT, and
// when their parent dies. The end signals are held back except while the
// process waits with the mask HoldEndSignals() gives (ppoll), so none is
// lost between a look at endSignal and the wait.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tandem::demo {

// The end signal that came; 0 while none has.
inline volatile sig_atomic_t endSignal = 0;
inline void OnEndSignal(int signal) { endSignal = signal; }

// Blocks the end signals and sets endSignal when one comes; gives the mask
// to wait with, in which they are open.
inline sigset_t HoldEndSignals() {
  sigset_t ends, waitMask;
  sigemptyset(&ends);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ends, s);
  sigprocmask(SIG_BLOCK, &ends, &waitMask);
  struct sigaction action{};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &action, nullptr);
  return waitMask;
}

// SIGTERM comes when the parent dies; false when it was gone before this
// call.
inline bool EndWithParent() {
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  return getppid() == parent;
}

}  // namespace tandem::demo
