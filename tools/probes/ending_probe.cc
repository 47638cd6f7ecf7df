// A test program that ends in the way its argument names, through the same
// report, signal handlers and exit actions as Tandem:
//   raise N    run-time error N          end N      EndProgram(N)
//   segv, bus, ill, fpe, overflow        a real fault of that kind
//   memory     memory runs out           break      Ctrl-Break (SIGINT)
//   terminate  SIGTERM                   hangup     SIGHUP
//   deferred   SIGTERM while deferred      signal N   raises signal N
// An exit action writes "exit actions: <reason>" to standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "link/fatal_error_report.h"
#include "platform/system/exit_actions.h"
#include "platform/system/run_time_error.h"
#include "platform/system/signals.h"
#include "probe_machine.h"

namespace tandem {
namespace {

void ReportReason(platform::ExitReason reason) {
  static const char* const kNames[] = {"normal", "fatal", "crash", "break", "terminate"};
  const char* name = kNames[static_cast<int>(reason)];
  std::size_t length = 0;
  while (name[length] != '\0') ++length;
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "exit actions: ", 14);
  n = ::write(STDERR_FILENO, name, length);
  n = ::write(STDERR_FILENO, "\n", 1);
}

volatile std::uintptr_t zero = 0;

[[gnu::noinline]] int Deeper(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return zero == 0 ? Deeper(depth + 1) + frame[0] : 0;
}

void BusError() {
  char name[] = "/tmp/ending-probe-XXXXXX";
  int fd = ::mkstemp(name);
  ::unlink(name);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::abort();
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::abort();
  (void)page[0];  // the page has no file behind it any more
}

// The deliberate faults are real machine faults in every build: the
// undefined-behaviour checks of a sanitized build would otherwise stop them
// before the processor does.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void StoreThroughNull() {
  *reinterpret_cast<volatile int*>(zero) = 1;
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] void DivideByZero() {
  volatile int dividend = 7, divisor = static_cast<int>(zero);
  volatile int quotient = dividend / divisor;
  (void)quotient;
}

#if defined(__SANITIZE_ADDRESS__)
#define TANDEM_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDEM_PROBE_ASAN 1
#endif
#endif

void ExhaustMemory() {
#if defined(TANDEM_PROBE_ASAN)
  // AddressSanitizer's allocator aborts instead of failing an allocation, so
  // a sanitized build asks for an array whose size cannot be represented: the
  // language runtime throws the same std::bad_alloc without the allocator.
  volatile std::size_t count = std::numeric_limits<std::size_t>::max() / 4;
  delete[] new std::uint64_t[count];
#else
  ::operator delete(::operator new(std::numeric_limits<std::size_t>::max() / 2));
#endif
}

void Run(const std::vector<std::string>& arguments) {
  InstallFatalErrorReport();
  platform::RegisterExitAction(ReportReason);
  std::string what = arguments.empty() ? "" : arguments[0];
  int number = arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
  if (what == "raise") RaiseRunTimeError(number);
  if (what == "end") EndProgram(number);
  if (what == "segv") StoreThroughNull();
  if (what == "bus") BusError();
  if (what == "ill") __builtin_trap();
  if (what == "fpe") DivideByZero();
  if (what == "overflow") Deeper(0);
  if (what == "memory") ExhaustMemory();
  if (what == "break") std::raise(SIGINT);
  if (what == "terminate") std::raise(SIGTERM);
  if (what == "hangup") std::raise(SIGHUP);
  if (what == "signal") std::raise(number);
  if (what == "deferred") {
    platform::SetTerminationDeferred(true);
    std::raise(SIGTERM);
    platform::TheConsole().WriteLine(platform::TerminationRequested() ? "requested" : "not requested");
  }
}

}  // namespace
}  // namespace tandem

int main(int argc, char** argv) { return tandem::probes::RunProbe(argc, argv, tandem::Run); }
