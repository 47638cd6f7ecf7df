// The sysop's terminal modes: saved at start and put back on every way out
// (an exit action restores them with tcsetattr alone, so a signal handler
// may run it). While Tandem runs: no echo, no canonical input, IXON off
// (Ctrl-S and Ctrl-Q are keys), CR not turned into LF (Enter is 13), Ctrl-C
// still raising SIGINT, and Ctrl-Z and Ctrl-\ arriving as keys 26 and 28.
#pragma once

#include <termios.h>

#include <string>

#include "platform/system/program_runner.h"

namespace tandem::platform {

class TerminalModes {
 public:
  explicit TerminalModes(int fd = 0) : fd_(fd) {}
  ~TerminalModes() { Stop(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Saves the sysop's modes and sets the running ones; false, and nothing
  // changed, when the descriptor is not a terminal.
  bool Start();
  bool Started() const { return started_; }
  // The sysop's modes around a child program (the shell), and back.
  void Suspend();
  void Resume();
  // The sysop's modes back for good.
  void Stop();

  // The running modes made from the sysop's.
  static termios RunningModes(const termios& sysop);

 private:
  int fd_;
  bool started_ = false;
  int exitSlot_ = -1;
  termios saved_{};
  termios running_{};
};

// Runs a child program (the sysop's shell) with the sysop's own terminal
// modes in force, and Tandem's again afterwards.
class SysopModesRunner : public ProgramRunner {
 public:
  SysopModesRunner(ProgramRunner& runner, TerminalModes& modes) : runner_(runner), modes_(modes) {}
  using ProgramRunner::Run;
  bool Run(const std::string& program, const std::string& commandLine,
           const std::vector<std::string>& environment) override {
    modes_.Suspend();
    bool started = runner_.Run(program, commandLine, environment);
    modes_.Resume();
    return started;
  }

 private:
  ProgramRunner& runner_;
  TerminalModes& modes_;
};

}  // namespace tandem::platform
