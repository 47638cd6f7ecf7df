/*
 * Runs a patched copy of the program on two pseudo-terminals, one as its console and one as its
 * line, and reads its resource use from /proc. RememberBuiltSettings has to come before the first
 * TandemProcess, because the constructor finds the settings in the program file by searching for
 * the bytes saved there. After construction the caller waits for the link, then measures. Whoever
 * reaps the child records it in exitStatus_, which tells the destructor that the pid is no longer
 * its own to signal.
 */
#include "tandem_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/link_config.h"

namespace tandem::bench {
namespace {

std::array<char, sizeof(StoredSettings)> builtSettings{};

// A file that cannot be opened reads as empty, which callers take as failure or as no data.
// Reading to the end without asking for a size also suits /proc, whose files report a size of 0.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the program file with the settings changed in its stored block.
void CopyWithSettings(const std::string& from, const std::string& to, const ProgramSettings& settings) {
  std::string program = ReadFile(from);
  if (program.empty()) throw std::runtime_error("cannot read " + from);
  const std::string block(builtSettings.data(), builtSettings.size());
  const std::size_t at = program.find(block);
  // The block must occur exactly once. With no match there is nothing to patch, and with two there
  // is no telling which one the program uses, so both cases throw.
  if (at == std::string::npos || program.find(block, at + 1) != std::string::npos)
    throw std::runtime_error("the settings block of " + from + " is not as built");
  const std::size_t config = at + offsetof(StoredSettings, Config);
  program[config + offsetof(LinkConfigRecord, GiveTimeSlices)] = static_cast<char>(settings.giveTimeSlices);
  program[config + offsetof(LinkConfigRecord, SendDelay)] = static_cast<char>(settings.sendDelay);
  program[config + offsetof(LinkConfigRecord, CheckDelay)] = static_cast<char>(settings.checkDelay);
  // The node count is stored low byte first: 300 becomes 2Ch, 01h. Bytes are overwritten in place,
  // so the file keeps its length and offsets.
  program[config + offsetof(LinkConfigRecord, MaxNodes)] = static_cast<char>(settings.maxNodes & 0xFF);
  program[config + offsetof(LinkConfigRecord, MaxNodes) + 1] = static_cast<char>(settings.maxNodes >> 8);
  {
    // The inner scope closes the file before the program is started; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << program;
    if (!out) throw std::runtime_error("cannot write " + to);
  }
  // A newly created file has no execute permission, and execve needs it.
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

std::string Tail(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// The console's last bytes as plain text, for a reason.
std::string Plain(const std::string& bytes) {
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      // Skip a CSI sequence.
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // Steps over ESC and "[", then stops on the final byte, which the outer loop's increment
        // passes: ESC "[31mHi" leaves "Hi". A sequence cut off at the end of the text simply ends
        // the loop.
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      }
      continue;
    }
    // A run of line ends becomes one space, and none is put at the start, so the reason stays on
    // one line.
    if (c == '\r' || c == '\n') {
      if (!plain.empty() && plain.back() != ' ') plain += ' ';
    } else if (c >= 32) {
      plain += static_cast<char>(c);
    }
  }
  return plain;
}

}  // namespace

void RememberBuiltSettings() { std::memcpy(builtSettings.data(), &TheStoredSettings(), builtSettings.size()); }

TandemProcess::TandemProcess(const std::string& buildDir, const std::string& workDir, int node,
                             const ProgramSettings& settings) {
  const std::string program = programDir_ / "tandem";
  CopyWithSettings(buildDir + "/tandem", program, settings);
  // An empty suppression list, so no notice pauses the start.
  programDir_.Write("DONTSHOW.TXT", "");

  lineReader_ = std::make_unique<LineReader>(line_.Master(), true);
  consoleReader_ = std::make_unique<LineReader>(console_.Master(), true);

  std::vector<std::string> args = {program, "1", "Harbor BBS", workDir, std::to_string(node)};
  // This is the program's whole environment; nothing is inherited from the bench's own.
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "TANDEM_COM1=" + line_.SlavePath(),
                                  "PATH=/usr/bin:/bin", "HOME=" + programDir_.Path()};
  if (!settings.changeEvents) env.push_back("TANDEM_NO_CHANGE_EVENTS=1");
  // These point into the strings of args and env, which must not change until execve. Everything
  // that allocates, the console path included, is done before the fork, as the child may not
  // allocate.
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  const std::string consolePath = console_.SlavePath();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec. Should the bench
    // die, the program is ended as a sysop would end it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::setsid();
    // After setsid the child has no controlling terminal, so the console can become it. Exit code
    // 126 means the console did not open and 127 that execve failed; WaitUntilLinked reports
    // either.
    int tty = ::open(consolePath.c_str(), O_RDWR);
    if (tty < 0) ::_exit(126);
    ::ioctl(tty, TIOCSCTTY, 0);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    // If the console was opened as 0, 1 or 2, closing it would close a standard stream.
    if (tty > 2) ::close(tty);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

TandemProcess::~TandemProcess() {
  // A child already reaped is left alone, since its pid may belong to another process by now.
  // SIGCONT goes first because a program halted by Stop() would not act on SIGTERM until
  // continued.
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The wait after SIGKILL blocks, so no zombie is left behind.
    if (!exitStatus_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  lineReader_.reset();
  consoleReader_.reset();
}

// Alternates short waits for the text with a check for an exit, so a program that dies at once is
// reported without waiting out the limit. The reason is written only on failure. After a timeout
// the program is still running, and the destructor ends it.
bool TandemProcess::WaitUntilLinked(std::string& reason, std::chrono::milliseconds limit) {
  const TimePoint deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (lineReader_->WaitForText("[ Tandem v2.00 Activated ]\r", std::chrono::milliseconds(50))) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = status;
      // Leaves the console reader time to take in the program's last output before it is quoted.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ostringstream why;
      why << "tandem ended before it linked (";
      if (WIFEXITED(status)) {
        why << "exit code " << WEXITSTATUS(status);
      } else {
        why << "signal " << WTERMSIG(status);
      }
      why << "; console: \"" << Tail(Plain(consoleReader_->Text()), 160) << "\")";
      reason = why.str();
      return false;
    }
  }
  reason = "tandem did not link within " + std::to_string(limit.count()) + " ms (console: \"" +
           Tail(Plain(consoleReader_->Text()), 160) + "\")";
  return false;
}

// Returns once the child has really stopped: kill only sends the signal, and WUNTRACED makes
// waitpid report a stop as well as an exit.
void TandemProcess::Stop() {
  ::kill(pid_, SIGSTOP);
  int status = 0;
  ::waitpid(pid_, &status, WUNTRACED);
}

void TandemProcess::Continue() { ::kill(pid_, SIGCONT); }

// Gives nothing only when stat cannot be read or parsed; figures missing from the other two files
// stay 0.
std::optional<ProcessUse> UseOf(pid_t pid) {
  ProcessUse use;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  std::string stat = ReadFile(base + "stat");
  // The last parenthesis is the one to find, as a command name may itself contain spaces and
  // parentheses that would shift the fields.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the command's closing parenthesis: field 3 (state) onwards;
  // utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  // The times are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
  use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::istringstream schedstat(ReadFile(base + "schedstat"));
  unsigned long long runNs = 0;
  if (schedstat >> runNs) use.runSeconds = static_cast<double>(runNs) / 1e9;
  std::istringstream status(ReadFile(base + "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) use.rssKiB = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) use.hwmKiB = std::stol(line.substr(6));
    // Matching at the start of the line keeps "nonvoluntary_ctxt_switches:" out.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.voluntarySwitches = std::stol(line.substr(24));
  }
  return use;
}

}  // namespace tandem::bench
