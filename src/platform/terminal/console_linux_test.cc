#include "platform/terminal/console_linux.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tandem::platform {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  std::string ReadAll() {
    ::close(fds[1]);
    fds[1] = -1;
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }
  int fds[2] = {-1, -1};
};

// A pseudo-terminal in raw mode: what is written to its terminal side
// arrives unchanged at the other side.
struct Terminal {
  Terminal() {
    controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(controller, 0);
    EXPECT_EQ(::grantpt(controller), 0);
    EXPECT_EQ(::unlockpt(controller), 0);
    terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminal, 0);
    termios mode{};
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
  }
  ~Terminal() {
    ::close(terminal);
    ::close(controller);
  }
  // Reads until n bytes arrived (or nothing comes for a long while).
  std::string Read(std::size_t n) {
    std::string bytes;
    char buffer[256];
    while (bytes.size() < n) {
      pollfd ready{controller, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) break;
      ssize_t got = ::read(controller, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }
  int controller = -1;
  int terminal = -1;
};

constexpr char kBytes[] = "\x04 Fossil\x01\x1B[2J\xB3\x7F\xFF\x00|\a\b\t\r";
const std::string kLine(kBytes, sizeof(kBytes) - 1);

TEST(LinuxConsole, NotATerminalGetsTheBytesExactly) {
  Pipe out, err;
  LinuxConsole console(out.fds[1], err.fds[1]);
  console.WriteLine(kLine);
  console.WriteErrorLine("/dev/ttyS1: No such file or directory");
  EXPECT_EQ(out.ReadAll(), kLine + "\n");
  EXPECT_EQ(err.ReadAll(), "/dev/ttyS1: No such file or directory\n");
}

TEST(LinuxConsole, ATerminalShowsCodePage437Glyphs) {
  Terminal terminal;
  Pipe err;
  LinuxConsole console(terminal.terminal, err.fds[1]);
  console.WriteLine(kLine);
  const std::string expected =
      "\u2666 Fossil\u263A\u2190[2J\u2502\u2302\u00A0 |\a\b\t\r\n";
  EXPECT_EQ(terminal.Read(expected.size()), expected);
}

// A log line is UTF-8 already: converting it again would show each of its
// bytes as a glyph of its own.
TEST(LinuxConsole, AUtf8LineGoesOutAsItIsOnATerminalAndOffIt) {
  const std::string line = "2026-04-01 21:15:02 Rcvd caf\u00e9 \u2554\u2550\u2557";
  Terminal terminal;
  Pipe out, err;
  LinuxConsole onTerminal(terminal.terminal, err.fds[1]);
  onTerminal.WriteUtf8Line(line);
  EXPECT_EQ(terminal.Read(line.size() + 1), line + "\n");
  LinuxConsole offTerminal(out.fds[1], err.fds[1]);
  offTerminal.WriteUtf8Line(line);
  EXPECT_EQ(out.ReadAll(), line + "\n");
}

// A reader that has stopped reading: a pipe or a stream socket (journald's
// standard output is one) filled to the brim. Its writing end stays a
// blocking descriptor, as a service's standard output is.
struct StalledReader {
  explicit StalledReader(bool socket) {
    EXPECT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC), 0);
    const int flags = ::fcntl(fds[1], F_GETFL);
    ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, flags);
  }
  ~StalledReader() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Reads what is there now, without waiting for more.
  std::string Drain() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      pollfd ready{fds[0], POLLIN, 0};
      if (::poll(&ready, 1, 0) != 1) break;
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  bool Blocking() const { return (::fcntl(fds[1], F_GETFL) & O_NONBLOCK) == 0; }
  int fds[2] = {-1, -1};
};

// A console whose reader stops never holds the writer: the lines it cannot
// take are held in order up to a bound, the rest dropped whole and counted,
// and when the reader takes again, the held lines come first, then one line
// saying how many were lost, then the new lines.
TEST(LinuxConsole, AReaderThatStopsNeverHoldsTheWriterAndLostLinesAreCounted) {
  for (bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "stream socket" : "pipe");
    StalledReader reader(socket);
    Pipe err;
    LinuxConsole console(reader.fds[1], err.fds[1]);
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
      lines.push_back("2026-04-01 21:15:02 Brod line " + std::to_string(i) + std::string(60, '.'));
      if (i % 2 == 0) {
        console.WriteUtf8Line(lines.back());
      } else {
        console.WriteLine(lines.back());  // a line written in two parts
      }
    }
    EXPECT_TRUE(reader.Blocking()) << "the shared descriptor is left as it was";

    std::string out;
    // Whatever was already waiting goes first; each write, an empty one
    // too, lets the console write what it holds.
    for (int round = 0; round < 100; ++round) {
      out += reader.Drain();
      console.Write("");
    }
    console.WriteLine("after");
    out += reader.Drain();
    const std::size_t fillerEnd = out.find_first_not_of('#');
    ASSERT_NE(fillerEnd, std::string::npos);
    std::size_t at = fillerEnd;
    std::size_t shown = 0;
    while (shown < lines.size() && out.compare(at, lines[shown].size() + 1, lines[shown] + "\n") == 0) {
      at += lines[shown].size() + 1;
      ++shown;
    }
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, lines.size()) << "some lines found the hold full";
    const std::string note =
        "tandem: " + std::to_string(lines.size() - shown) + " console lines lost here (the output was not being read)\n";
    EXPECT_EQ(out.substr(at, note.size()), note);
    EXPECT_EQ(out.substr(at + note.size(), 6), "after\n");
  }
}

// A terminal nobody reads (a stalled ssh session, Scroll Lock) is the same.
TEST(LinuxConsole, ATerminalThatIsNotReadNeverHoldsTheWriter) {
  Terminal terminal;
  Pipe err;
  LinuxConsole console(terminal.terminal, err.fds[1]);
  const std::string line(100, 'x');
  for (int i = 0; i < 5000; ++i) console.WriteLine(line);
  EXPECT_EQ(terminal.Read(line.size() + 1).substr(0, line.size() + 1), line + "\n");
}

}  // namespace
}  // namespace tandem::platform

namespace tandem::platform {
namespace {

std::string StreamName(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// Under the journal each line carries its priority; a stream that is not
// the one JOURNAL_STREAM names gets the bytes as they are.
TEST(LinuxConsole, TheJournalsStreamGetsEachLinesPriority) {
  Pipe out, err, other;
  ::setenv("JOURNAL_STREAM", StreamName(out.fds[1]).c_str(), 1);
  LinuxConsole journal(out.fds[1], err.fds[1]);
  LinuxConsole elsewhere(other.fds[1], err.fds[1]);
  ::unsetenv("JOURNAL_STREAM");
  journal.WriteUtf8Line("2026-12-21 12:03:00 Line The line is down", Priority::kWarning);
  journal.WriteUtf8Line("2026-12-21 12:03:01 Brod hello");
  journal.WriteLines("-----\nTandem Fatal Run-Time Error #2\n", Priority::kError);
  journal.WriteLine("Tandem v2.00 ended.");
  journal.Write("a line in ");
  journal.WriteUtf8Line("two writes", Priority::kWarning);
  journal.WriteErrorLine("not in the journal's stream");
  elsewhere.WriteUtf8Line("plain", Priority::kWarning);
  EXPECT_EQ(out.ReadAll(),
            "<4>2026-12-21 12:03:00 Line The line is down\n<6>2026-12-21 12:03:01 Brod hello\n"
            "<3>-----\n<3>Tandem Fatal Run-Time Error #2\n<6>Tandem v2.00 ended.\n<6>a line in two writes\n");
  EXPECT_EQ(err.ReadAll(), "not in the journal's stream\n");
  EXPECT_EQ(other.ReadAll(), "plain\n");

  Pipe out2, journalErr;
  ::setenv("JOURNAL_STREAM", StreamName(journalErr.fds[1]).c_str(), 1);
  LinuxConsole errorsInJournal(out2.fds[1], journalErr.fds[1]);
  ::unsetenv("JOURNAL_STREAM");
  errorsInJournal.WriteErrorLine("TANDEM_LOG: Permission denied");
  errorsInJournal.WriteUtf8Line("plain", Priority::kWarning);
  EXPECT_EQ(journalErr.ReadAll(), "<3>TANDEM_LOG: Permission denied\n");
  EXPECT_EQ(out2.ReadAll(), "plain\n");
}

}  // namespace
}  // namespace tandem::platform
