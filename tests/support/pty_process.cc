/*
 * Runs a program on a new pseudo-terminal and plays the person at the other side of it. Output
 * passes through ReadSome, which appends it to output_ and sets closed_ once the terminal is gone;
 * ReadUntil and WaitForExit are loops around it. status_ is filled when the child is reaped, and
 * from then on both waits return the stored result.
 */
#include "support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace tandem::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting forever.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyProcess::PtyProcess(const Options& options) {
  if (options.argv.empty()) throw std::runtime_error("no program to start");
  // The pointers borrow the strings in options, and execv needs the closing null.
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  winsize size{static_cast<unsigned short>(options.rows), static_cast<unsigned short>(options.columns), 0, 0};

  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");  // the developer's own choice is not the test's
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    // Ignored signals and the signal mask survive execv, so both are reset here; otherwise a test
    // runner that ignores SIGINT would make the program deaf to Ctrl-C.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGTSTP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Past the fork a failure can't be thrown to the test: it shows as exit code 126 for the
    // directory or 127 for the program.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
  // A set status_ means the child was already reaped, and its pid may belong to another process by
  // now.
  if (!status_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  close(master_);
}

void PtyProcess::Write(std::string_view bytes) {
  // A terminal may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type on the program's terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  closed_ = true;
}

std::string PtyProcess::ReadSome(int timeoutMs) {
  if (closed_) return {};
  pollfd in{master_, POLLIN, 0};
  int ready = poll(&in, 1, timeoutMs);
  if (ready <= 0) return {};
  char bytes[8192];
  ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) {
    if (n == 0 || errno != EINTR) closed_ = true;  // EIO: the program closed its terminal
    return {};
  }
  output_.append(bytes, static_cast<std::size_t>(n));
  return std::string(bytes, static_cast<std::size_t>(n));
}

bool PtyProcess::ReadUntil(const std::function<bool(std::string_view)>& done, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The empty first call lets a condition on earlier output succeed without reading;
  // ReadUntilContains relies on this for text already in output_.
  if (done({})) return true;
  while (!closed_) {
    std::string bytes = ReadSome(MillisecondsLeft(deadline));
    if (!bytes.empty() && done(bytes)) return true;
    if (bytes.empty() && MillisecondsLeft(deadline) == 0) return false;
  }
  return false;
}

bool PtyProcess::ReadUntilContains(std::string_view text, int timeoutMs) {
  return ReadUntil([&](std::string_view) { return output_.find(text) != std::string::npos; }, timeoutMs);
}

void PtyProcess::Resize(int columns, int rows) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProcess::Signal(int signal) { kill(pid_, signal); }

std::optional<int> PtyProcess::WaitForExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Each read below waits at most 10 ms, so the child's end is noticed soon. Once the terminal
    // is closed ReadSome returns at once, and the short sleep keeps the loop from spinning.
    if (MillisecondsLeft(deadline) == 0) return std::nullopt;
    // Reading keeps a program that writes on its way out from blocking.
    if (ReadSome(std::min(10, MillisecondsLeft(deadline))).empty() && closed_) usleep(1000);
  }
  // Collects what the program wrote just before it ended, so that Output has it too.
  while (!ReadSome(0).empty()) {
  }
  return status_;
}

std::optional<int> PtyProcess::WaitForExitUnread(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (MillisecondsLeft(deadline) == 0) return std::nullopt;
    usleep(2000);
  }
  return status_;
}

termios PtyProcess::Modes() const {
  // On Linux, asking the master gives the settings of the program's side.
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

}  // namespace tandem::test
