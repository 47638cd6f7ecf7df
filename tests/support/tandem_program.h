// The real Tandem for end-to-end tests: a copy of the built program in a
// directory of its own with its settings block set as the test needs (the
// settings live inside the program file), a DONTSHOW.TXT beside it so that
// no notice pauses the start, and the program run as a service (standard
// input /dev/null, standard output and error into files) or watched from
// outside (CPU time, open descriptors).
#pragma once

#include <chrono>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/link_config.h"
#include "support/scratch_dir.h"

namespace tandem::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The settings of the tests: no pause after a sent character, the shortest
// checking delay, time slices given away, MaxNodes 10, this BBS "Home BBS".
void TestSettings(LinkConfigRecord& config);

class TandemProgram {
 public:
  // `adjust` changes the test settings further before they are stored.
  explicit TandemProgram(const std::function<void(LinkConfigRecord&)>& adjust = {},
                         const std::string& dontShow = "");
  TandemProgram(const TandemProgram&) = delete;
  TandemProgram& operator=(const TandemProgram&) = delete;

  const std::string& Path() const { return path_; }
  // True while the program file holds exactly what was written.
  bool Unchanged() const { return testing::ReadFileBytes(path_) == written_; }
  // The program's directory, without a trailing '/'.
  const std::string& Directory() const { return dir_.Path(); }

 private:
  testing::ScratchDir dir_;
  std::string path_;
  std::string written_;
};

// Where the stored settings (the two markers and the 50 bytes) lie in a
// program file; npos unless they are found exactly once. `stored` is what
// the file should hold there.
std::size_t StoredSettingsAt(const std::string& file, const StoredSettings& stored);
// The stored settings as bytes.
std::string BytesOf(const StoredSettings& stored);

// A program started as a service: no terminal on either side.
class ServiceProcess {
 public:
  // `out`, when given, is its standard output (a pipe's end, say) instead of
  // the file Out() reads.
  ServiceProcess(const std::vector<std::string>& argv, const Environment& environment, int out = -1);
  // A program still running is killed and reaped.
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Everything written to standard output (error) so far.
  std::string Out() const;
  std::string Err() const;
  // Waits until standard output holds `text`; false when it never did for a
  // long while, or the program ended first.
  bool WaitForOut(std::string_view text) const;
  // Waits for the end: the exit code, 128 + the signal that ended it, or
  // nothing when it still runs after `timeoutMs`.
  std::optional<int> WaitForExit(int timeoutMs = 30000);
  bool Running();
  void Signal(int signal) const;

 private:
  testing::ScratchDir dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The setting a program run under strace needs in a sanitizer build
// (LeakSanitizer cannot work under ptrace), added to any already set.
std::pair<std::string, std::string> NoLeakCheckUnderTrace();

// The CPU time (user and system) a process has used so far, in seconds, to
// the nanosecond (its process CPU clock); -1 when it cannot be read.
double CpuSeconds(pid_t pid);
// The share of one core a process uses over the next `window`.
double CoreShareOver(pid_t pid, std::chrono::milliseconds window);
// Whether CPU figures are checked: in the plain build, not in a sanitized one.
inline constexpr bool kCpuFiguresChecked = TANDEM_CPU_FIGURES != 0;
// A figure of a process's memory from /proc/PID/status, in KiB ("VmHWM",
// the most it has held; "VmRSS", what it holds now); -1 when it cannot be
// read.
long MemoryKiB(pid_t pid, const std::string& field);
// Whether memory figures are checked: a sanitized build keeps freed memory
// in quarantine and its shadow besides, so only the plain build's figures
// mean what the program holds.
inline constexpr bool kMemoryFiguresChecked = TANDEM_CPU_FIGURES != 0;

}  // namespace tandem::test
