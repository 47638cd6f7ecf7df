// A terminal inside the test process: a pseudo-terminal pair of a given
// size, the program side (`terminal`, what Tandem would have as standard
// input or output) and the sysop's side (`sysop`, where a terminal emulator
// would read and type).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tandem::test {

struct TerminalPair {
  explicit TerminalPair(int columns = 80, int rows = 25) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&sysop, &terminal, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  }
  ~TerminalPair() {
    ::close(terminal);
    ::close(sysop);
  }
  TerminalPair(const TerminalPair&) = delete;
  TerminalPair& operator=(const TerminalPair&) = delete;

  // What the program wrote so far, waiting at most `timeoutMs` for a first
  // byte and then taking whatever follows without a pause.
  std::string ReadSysopSide(int timeoutMs = 2000) const {
    std::string out;
    pollfd in{sysop, POLLIN, 0};
    for (int wait = timeoutMs; ::poll(&in, 1, wait) > 0; wait = 0) {
      char bytes[4096];
      ssize_t n = ::read(sysop, bytes, sizeof bytes);
      if (n <= 0) break;
      out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
  }
  void Type(std::string_view bytes) const {
    if (::write(sysop, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to pty failed");
  }
  void Resize(int columns, int rows) const {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(sysop, TIOCSWINSZ, &size);
  }

  int sysop = -1;
  int terminal = -1;
};

}  // namespace tandem::test
