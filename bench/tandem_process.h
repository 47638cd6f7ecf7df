// The real program for the bench: a copy of the build's `tandem` whose
// stored settings are set as a save of the configuration editor would set
// them, started on a pseudo-terminal console (TERM=xterm-256color) with a
// pseudo-terminal line (TANDEM_COM1), as node 4 of a work directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pty.h"
#include "support/conference_testing.h"

namespace tandem::bench {

// The stored settings the bench changes; the rest stay as built.
struct ProgramSettings {
  std::uint8_t giveTimeSlices = 1;
  std::uint8_t sendDelay = 6;
  std::uint8_t checkDelay = 1;
  std::uint16_t maxNodes = 10;
  // False runs the program with TANDEM_NO_CHANGE_EVENTS, as on a share.
  bool changeEvents = true;
};

// The settings block as this bench was built: the program file carries the
// same 52 bytes.
void RememberBuiltSettings();

class TandemProcess {
 public:
  TandemProcess(const std::string& buildDir, const std::string& workDir, int node, const ProgramSettings& settings);
  // Ends the program as a sysop's SIGTERM does (the link announces its
  // departure), killing it if it has not ended after 5 s.
  ~TandemProcess();
  TandemProcess(const TandemProcess&) = delete;
  TandemProcess& operator=(const TandemProcess&) = delete;

  // Waits until the activation line has arrived on the line. On failure
  // gives false and why (the program ended, or never linked).
  bool WaitUntilLinked(std::string& reason, std::chrono::milliseconds limit = std::chrono::seconds(20));

  pid_t Pid() const { return pid_; }
  LineReader& Line() { return *lineReader_; }
  // The far end of the line, to send to the program.
  int LineMaster() const { return line_.Master(); }
  // Stops and continues the program (SIGSTOP, SIGCONT).
  void Stop();
  void Continue();

 private:
  testing::WorkDir programDir_;
  PtyPair line_{true};
  PtyPair console_{false};
  std::unique_ptr<LineReader> lineReader_;
  std::unique_ptr<LineReader> consoleReader_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// What /proc says of a process: processor time used (utime + stime) in
// seconds, run time from schedstat in seconds, and VmRSS / VmHWM in KiB.
struct ProcessUse {
  double cpuSeconds = 0;
  double runSeconds = 0;
  long rssKiB = 0, hwmKiB = 0;
  long voluntarySwitches = 0;  // each a wake-up after a sleep
};
std::optional<ProcessUse> UseOf(pid_t pid);

}  // namespace tandem::bench
