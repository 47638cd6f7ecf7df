#include "platform/system/program_runner_linux.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/system/signals.h"

extern char** environ;

namespace tandem::platform {
namespace {

std::vector<std::string> Arguments(const std::string& program, const std::string& commandLine) {
  std::vector<std::string> arguments{program};
  std::string::size_type at = 0;
  while (true) {
    at = commandLine.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    std::string::size_type end = commandLine.find_first_of(" \t", at);
    arguments.push_back(commandLine.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return arguments;
}

// Ignores SIGINT and SIGQUIT for its lifetime and blocks SIGCHLD, so that
// no handler of Tandem's reaps the child before it is waited for.
class WaitingSignals {
 public:
  WaitingSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &mask_);
  }
  ~WaitingSignals() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  WaitingSignals(const WaitingSignals&) = delete;
  WaitingSignals& operator=(const WaitingSignals&) = delete;

 private:
  struct sigaction interrupt_ {}, quit_{};
  sigset_t mask_;
};

// The process's environment with the entries added, an entry replacing a
// variable of its name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
    std::string entry = *at;
    bool replaced = false;
    for (const std::string& addition : added) replaced = replaced || name(addition) == name(entry);
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

// How long a child asked to end (SIGHUP) may take before it is killed.
constexpr int kEndGraceMs = 5000;

// Asks the child, and the process group it may have made its own, to end as
// a hung-up terminal would.
void AskToEnd(pid_t child) {
  for (int signal : {SIGHUP, SIGCONT}) {
    ::kill(-child, signal);
    ::kill(child, signal);
  }
}

// Waits for the child to end; a requested end of Tandem (SIGTERM, SIGHUP)
// does not wait for the sysop to leave the shell: the shell is asked to end,
// and killed if it will not.
void WaitFor(pid_t child) {
  int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  bool asked = false;
  while (ended >= 0) {
    if (!asked && TerminationRequested()) {
      AskToEnd(child);
      asked = true;
    }
    pollfd waits[2] = {{ended, POLLIN, 0}, {asked ? -1 : TerminationWakeFd(), POLLIN, 0}};
    int ready = ::poll(waits, 2, asked ? kEndGraceMs : -1);
    if (ready > 0 && waits[0].revents != 0) break;
    if (ready == 0 && asked) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  if (ended >= 0) ::close(ended);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool LinuxProgramRunner::Run(const std::string& program, const std::string& commandLine,
                             const std::vector<std::string>& environment) {
  if (program.empty()) return false;
  std::vector<std::string> arguments = Arguments(program, commandLine);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The child gets standard input, output and error only: no line, no lock.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  bool started = false;
  {
    WaitingSignals waiting;
    pid_t child = 0;
    // A program that cannot be executed is reported here; the child that
    // tried it has been reaped already.
    int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    started = error == 0;
    if (started) WaitFor(child);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return started;
}

}  // namespace tandem::platform
