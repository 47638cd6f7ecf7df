// A program started on a pseudo-terminal of its own, as a sysop would run
// it in a terminal window: TERM=xterm-256color (unless the environment given
// says otherwise), the terminal its controlling terminal, so that Ctrl-C
// and resizing reach it as signals.
//
//   PtyProcess::Options options;
//   options.argv = {TANDEM_BUILD_DIR "/tandem", "2", "Other BBS", dir, "3"};
//   PtyProcess tandem(options);
//   VtermScreen screen;
//   tandem.ReadUntil([&](std::string_view bytes) { screen.Feed(bytes); return screen.Row(1) == ...; });
//   tandem.Write("\x1b");
//   EXPECT_EQ(tandem.WaitForExit(), 0);
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandem::test {

class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  // the program (a path) and its arguments
    int columns = 80, rows = 25;
    // Set in the program's environment on top of the test's own.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string workingDirectory;  // the test's own when empty
  };

  // Starts the program; throws std::runtime_error when it cannot.
  explicit PtyProcess(const Options& options);
  // A program still running is killed and reaped.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types bytes on the program's terminal.
  void Write(std::string_view bytes);

  // Reads what the program writes, handing each new piece to `done`, until
  // it says so, the program closes its terminal, or `timeoutMs` pass. True
  // when `done` said so.
  bool ReadUntil(const std::function<bool(std::string_view newBytes)>& done, int timeoutMs = 10000);
  // Reads until everything written so far contains `text`.
  bool ReadUntilContains(std::string_view text, int timeoutMs = 10000);
  // Everything the program wrote so far.
  const std::string& Output() const { return output_; }

  // Resizes the terminal; the program gets SIGWINCH.
  void Resize(int columns, int rows);
  void Signal(int signal);
  // Closes the terminal's far side, as a terminal window that goes away.
  void HangUp();

  // Waits for the program to end, reading its output meanwhile: its exit
  // code, 128 + the signal that ended it, or none when it is still running
  // after `timeoutMs`.
  std::optional<int> WaitForExit(int timeoutMs = 10000);
  // The same without reading anything: a terminal nobody reads (a stalled
  // ssh session, Scroll Lock) until the program has ended.
  std::optional<int> WaitForExitUnread(int timeoutMs = 10000);

  // The terminal's modes as the program has set them.
  termios Modes() const;
  pid_t Pid() const { return pid_; }

 private:
  // Reads what is there, waiting at most `timeoutMs` for it; the new bytes,
  // empty when none came or the terminal is closed.
  std::string ReadSome(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool closed_ = false;
  std::string output_;
};

}  // namespace tandem::test
