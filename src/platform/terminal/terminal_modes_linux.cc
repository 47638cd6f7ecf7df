#include "platform/terminal/terminal_modes_linux.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/system/exit_actions.h"

namespace tandem::platform {
namespace {

// The copy the exit action restores from: plain data, set before the
// action is registered.
termios sysopModes;
volatile std::sig_atomic_t sysopFd = -1;

void RestoreOnExit(ExitReason) {
  if (sysopFd >= 0) ::tcsetattr(sysopFd, TCSANOW, &sysopModes);
}

}  // namespace

termios TerminalModes::RunningModes(const termios& sysop) {
  termios modes = sysop;
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  return modes;
}

bool TerminalModes::Start() {
  if (started_) return true;
  if (::isatty(fd_) != 1 || ::tcgetattr(fd_, &saved_) != 0) return false;
  running_ = RunningModes(saved_);
  sysopFd = -1;
  sysopModes = saved_;
  sysopFd = fd_;
  exitSlot_ = RegisterExitAction(RestoreOnExit);
  started_ = true;
  ::tcsetattr(fd_, TCSADRAIN, &running_);
  return true;
}

void TerminalModes::Suspend() {
  if (started_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
}

// The terminal is taken back however the child ended: a shell that made its
// own group the terminal's foreground and was killed leaves it to a group
// that is gone, and Tandem's keys would never arrive. SIGTTOU is held off
// while a background Tandem takes it.
void TerminalModes::Resume() {
  if (!started_) return;
  sigset_t stopOnWrite, before;
  sigemptyset(&stopOnWrite);
  sigaddset(&stopOnWrite, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &stopOnWrite, &before);
  if (::tcgetpgrp(fd_) != ::getpgrp()) ::tcsetpgrp(fd_, ::getpgrp());
  ::tcsetattr(fd_, TCSADRAIN, &running_);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void TerminalModes::Stop() {
  if (!started_) return;
  started_ = false;
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
  UnregisterExitAction(exitSlot_);
  exitSlot_ = -1;
  sysopFd = -1;
}

}  // namespace tandem::platform
