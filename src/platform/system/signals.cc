#include "platform/system/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

#include "platform/system/exit_actions.h"

// The program's code, placed by the linker (etext, the end of its text, is
// the name every linker defines: GNU ld's and mold's).
extern "C" char __executable_start;
extern "C" char etext;

namespace tandem::platform {
namespace {

constexpr int kBreakExitCode = 255;
constexpr int kDivisionByZero = 200;
constexpr int kGeneralProtectionFault = 216;

CrashReport crashReport = nullptr;
volatile std::sig_atomic_t terminationDeferred = 0;
volatile std::sig_atomic_t terminationRequested = 0;
// The wake pipe: [0] is polled by waits, [1] written by the handler.
int wakePipe[2] = {-1, -1};

enum class Meaning { kCrash, kBreak, kTerminate, kIgnore };

// What each signal whose default ends a process does to Tandem. SIGKILL and
// SIGSTOP cannot be caught; the stop signals and those ignored by default
// keep their defaults.
constexpr struct {
  int signal;
  Meaning meaning;
} kSignalMeanings[] = {
    {SIGSEGV, Meaning::kCrash},      {SIGBUS, Meaning::kCrash},       {SIGILL, Meaning::kCrash},
    {SIGFPE, Meaning::kCrash},       {SIGABRT, Meaning::kCrash},      {SIGSYS, Meaning::kCrash},
    {SIGTRAP, Meaning::kCrash},      {SIGINT, Meaning::kBreak},       {SIGTERM, Meaning::kTerminate},
    {SIGHUP, Meaning::kTerminate},   {SIGQUIT, Meaning::kTerminate},  {SIGXCPU, Meaning::kTerminate},
    {SIGPWR, Meaning::kTerminate},   {SIGPIPE, Meaning::kIgnore},     {SIGUSR1, Meaning::kIgnore},
    {SIGUSR2, Meaning::kIgnore},     {SIGALRM, Meaning::kIgnore},     {SIGVTALRM, Meaning::kIgnore},
    {SIGPROF, Meaning::kIgnore},     {SIGIO, Meaning::kIgnore},       {SIGXFSZ, Meaning::kIgnore},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Meaning::kCrash},
#endif
};

alignas(16) char crashStack[64 * 1024];

const void* InstructionAddress(const siginfo_t* info, const void* context) {
  // A signal sent by kill or raise has no fault site.
  if (info == nullptr || info->si_code <= 0 || context == nullptr) return nullptr;
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(machine->uc_mcontext.pc);
#else
  (void)machine;
  return info->si_addr;
#endif
}

void WriteText(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  RunExitActions(ExitReason::kCrash);
  int number = signal == SIGFPE ? kDivisionByZero : kGeneralProtectionFault;
  if (crashReport != nullptr) crashReport(number, FaultLocation(InstructionAddress(info, context)));
  ::_exit(kRunTimeErrorExitCode);
}

void OnBreak(int) {
  // The terminal is restored first, so the sysop sees the "^C".
  RunExitActions(ExitReason::kBreak);
  WriteText("^C\n", 3);
  ::_exit(kBreakExitCode);
}

void OnTerminate(int) {
  if (terminationDeferred) {
    terminationRequested = 1;
    if (wakePipe[1] >= 0) {
      int saved = errno;
      (void)!::write(wakePipe[1], "!", 1);
      errno = saved;
    }
    return;
  }
  RunExitActions(ExitReason::kTerminate);
  ::_exit(0);
}

void Handle(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

ErrorLocation FaultLocation(const void* codeAddress) {
  auto address = reinterpret_cast<std::uintptr_t>(codeAddress);
  auto start = reinterpret_cast<std::uintptr_t>(&__executable_start);
  auto end = reinterpret_cast<std::uintptr_t>(&etext);
  if (address < start || address >= end) return {};
  return LocationOf(codeAddress);
}

void InstallSignalHandlers(CrashReport report) {
  crashReport = report;
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof(crashStack);
  ::sigaltstack(&stack, nullptr);
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  for (const auto& entry : kSignalMeanings) {
    switch (entry.meaning) {
      case Meaning::kCrash:
        // A second crash inside the handler takes the default action.
        Handle(entry.signal, OnCrash, SA_ONSTACK | SA_RESETHAND);
        break;
      case Meaning::kBreak:
        Handle(entry.signal, OnBreak, 0);
        break;
      case Meaning::kTerminate:
        Handle(entry.signal, OnTerminate, SA_RESTART);
        break;
      case Meaning::kIgnore:
        Handle(entry.signal, SIG_IGN, 0);
        break;
    }
  }
  // The real-time signals (those the C library keeps for itself lie below
  // SIGRTMIN) are ignored too.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Handle(signal, SIG_IGN, 0);
}

// Entering the deferred mode starts with no request: before it, a signal
// would already have ended the program.
void SetTerminationDeferred(bool deferred) {
  if (deferred && !terminationDeferred) terminationRequested = 0;
  terminationDeferred = deferred ? 1 : 0;
}

bool TerminationRequested() { return terminationRequested != 0; }

int TerminationWakeFd() { return wakePipe[0]; }

void RequestTermination() { OnTerminate(SIGHUP); }

namespace {
EndKeyCheck endKeyCheck = nullptr;
}  // namespace

void SetEndKeyCheck(EndKeyCheck check) { endKeyCheck = check; }

bool EndAskedWhileWaiting() {
  if (TerminationRequested()) return true;
  if (endKeyCheck == nullptr || !endKeyCheck()) return false;
  RequestTermination();
  return TerminationRequested();
}

namespace {
volatile std::sig_atomic_t logReopenCount = 0;
void OnLogReopen(int) { logReopenCount = logReopenCount + 1; }
}  // namespace

void CatchLogReopenSignal() {
  struct sigaction action {};
  action.sa_handler = OnLogReopen;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);
}

unsigned LogReopenCount() { return static_cast<unsigned>(logReopenCount); }

}  // namespace tandem::platform
