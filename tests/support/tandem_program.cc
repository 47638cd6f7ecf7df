/*
 * Makes a private copy of the program with chosen settings patched into its bytes, and runs and
 * watches child processes. TandemProgram finds the built-in settings block by its exact bytes,
 * replaces it and writes the copy out as an executable. ServiceProcess forks and executes a
 * command line with its output going to files, and its waiting calls poll those files and the
 * child's state. Once status_ is set the child has been reaped, and the class no longer signals or
 * waits for its pid.
 */
#include "support/tandem_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tandem::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Not a measure of speed: only the point where a test gives up waiting.
constexpr int kGiveUpMs = 30000;

// The settings block of the program file as built.
StoredSettings BuiltSettings() {
  // These values have to equal the ones compiled into the program: the search compares every byte,
  // so one changed default there makes the TandemProgram constructor throw.
  StoredSettings stored{};
  stored.OpenMarker = '[';
  stored.CloseMarker = ']';
  LinkConfigRecord& c = stored.Config;
  c.BbsName = CountedString<30>("An Unknown System");
  c.Reserved = 0;
  c.GiveTimeSlices = 1;
  c.StripAnsi = 0;
  c.StripGabCodes = 1;
  c.ShowBbsName = 1;
  c.SendDelay = 6;
  c.CheckDelay = 1;
  c.DirectText = 1;
  c.BbsCommands = 1;
  c.ChannelNumber = 1;
  c.MinSecurity = 0;
  c.MaxNodes = 10;
  c.CrashProtDelay = 30;
  return stored;
}

// True once the process has ended (it is not reaped).
bool Ended(pid_t pid) {
  // With WNOHANG, waitid also returns 0 for a child that still runs and leaves si_pid 0, hence the
  // second test. WNOWAIT keeps the exit status for WaitForExit() to collect.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void TestSettings(LinkConfigRecord& config) {
  config.BbsName = CountedString<30>("Home BBS");
  config.SendDelay = 0;
  config.CheckDelay = 0;
  config.GiveTimeSlices = 1;
  config.MaxNodes = 10;
}

std::string BytesOf(const StoredSettings& stored) {
  // The name's unused bytes are zeros, as a save writes them.
  StoredSettings clean{};
  std::memcpy(&clean, &stored, sizeof clean);
  // The length byte comes first, so "Home BBS" uses 1 + 8 = 9 bytes and the rest of the field is
  // zeroed.
  const std::size_t used = 1 + clean.Config.BbsName.Length();
  std::memset(reinterpret_cast<char*>(&clean.Config.BbsName) + used, 0, sizeof clean.Config.BbsName - used);
  return std::string(reinterpret_cast<const char*>(&clean), sizeof clean);
}

std::size_t StoredSettingsAt(const std::string& file, const StoredSettings& stored) {
  const std::string bytes = BytesOf(stored);
  std::size_t at = file.find(bytes);
  // A second match makes the place ambiguous, and patching the wrong copy would leave the settings
  // unchanged. Searching from at + 1 also catches an overlapping match.
  if (at == std::string::npos || file.find(bytes, at + 1) != std::string::npos) return std::string::npos;
  return at;
}

TandemProgram::TandemProgram(const std::function<void(LinkConfigRecord&)>& adjust, const std::string& dontShow)
    : path_(dir_ / "tandem") {
  std::string program = testing::ReadFileBytes(TANDEM_BUILD_DIR "/tandem");
  const StoredSettings built = BuiltSettings();
  std::size_t at = StoredSettingsAt(program, built);
  if (at == std::string::npos) throw std::runtime_error("the settings block is not in the built tandem");
  StoredSettings wanted = built;
  TestSettings(wanted.Config);
  if (adjust) adjust(wanted.Config);
  // The replacement has the same size as the block it overwrites, so nothing else in the
  // executable moves.
  program.replace(at, sizeof wanted, BytesOf(wanted));
  WriteFile(path_, program);
  written_ = program;
  ::chmod(path_.c_str(), 0755);
  WriteFile(dir_ / "DONTSHOW.TXT", dontShow);
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& argv, const Environment& environment, int out) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const std::string outFile = dir_ / "out", err = dir_ / "err";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    // When the caller passes its own descriptor the file is not created, and Out() stays empty.
    int o = out >= 0 ? out : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 means the standard streams could not be opened, 127 that execv failed.
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // An empty value removes the variable instead of setting it to an empty string.
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // A new process group, so that signals the test sends reach only it.
    ::setpgid(0, 0);
    // Ignored signals stay ignored across exec, so the defaults are restored for the new program.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
}

ServiceProcess::~ServiceProcess() {
  // A reaped pid may already belong to another process, so it must not be killed here.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string ServiceProcess::Out() const { return testing::ReadFileBytes(dir_ / "out"); }
std::string ServiceProcess::Err() const { return testing::ReadFileBytes(dir_ / "err"); }

bool ServiceProcess::WaitForOut(std::string_view text) const {
  auto giveUp = SteadyClock::now() + std::chrono::milliseconds(kGiveUpMs);
  while (Out().find(text) == std::string::npos) {
    if (status_ || SteadyClock::now() > giveUp || Ended(pid_)) {
      // The child may have written the text after the last read and then ended, so the file is
      // read once more.
      return Out().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<int> ServiceProcess::WaitForExit(int timeoutMs) {
  auto giveUp = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with code 3 gives 3, and an end by SIGKILL (9) gives 137. The stored value answers
      // later calls too.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (SteadyClock::now() > giveUp) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

// With a timeout of 0 the child is still polled at least once before giving up. A child found
// ended is reaped and its status kept.
bool ServiceProcess::Running() { return !WaitForExit(0).has_value(); }

void ServiceProcess::Signal(int signal) const {
  if (!status_) ::kill(pid_, signal);
}

std::pair<std::string, std::string> NoLeakCheckUnderTrace() {
  const char* given = std::getenv("ASAN_OPTIONS");
  // Options are joined with ':', so "a=1" becomes "a=1:detect_leaks=0"; coming last, the added
  // option wins over an earlier one.
  return {"ASAN_OPTIONS", std::string(given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
                              "detect_leaks=0"};
}

double CpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

long MemoryKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The colon makes the field name match in full. strtol skips the blanks before the number and
  // stops at the unit.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

double CoreShareOver(pid_t pid, std::chrono::milliseconds window) {
  const double before = CpuSeconds(pid);
  auto start = SteadyClock::now();
  std::this_thread::sleep_for(window);
  const double after = CpuSeconds(pid);
  // Divides by the measured time because a sleep can overrun its window. 0.05 s of CPU in 0.5 s
  // gives 0.1; several busy threads can give more than 1.
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (before < 0 || after < 0) return -1;
  return (after - before) / wall;
}

}  // namespace tandem::test
