// farbbs: a simulated remote BBS for the demo and for trying Tandem out.
// It opens a pseudo-terminal pair, keeps the slave open in raw mode (so the
// line never hangs up while Tandem opens and closes it), names the slave in a
// file (or on standard output), and then types a line now and then on the
// master, each ended by a carriage return. What arrives from Tandem is read
// and dropped: nothing is echoed. It ends on SIGTERM, SIGHUP or SIGINT, and
// when its parent dies.
//
//   farbbs [--pause MS] [PATH-FILE]
//
// --pause gives every wait the same length (tests run through the whole
// round in a moment). Exit codes: 0 ended by a signal, 1 the pseudo-terminal
// or the path file could not be had, 2 bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "demo_process.h"

namespace tandem::farbbs {
namespace {

struct Chatter {
  int waitMs;             // before the line goes out
  std::string_view text;  // without its carriage return
};

// One round; it starts again from the top. The first line comes soon, the
// others at a pace a person can read. Among them: a who request, colour
// sequences, a line ending in "]" (taken for a link's own line, so not
// posted), a prompt the demo's DONTSHOW.TXT lists, and a version request.
constexpr Chatter kRound[] = {
    {1500, "Hello from FarBBS! Anyone awake over in GAB?"},
    {3000, "\x1b[1;33mSunny\x1b[0m and \x1b[1;36mbreezy\x1b[0m tonight, says the \x1b[32mweather\x1b[0m bot."},
    {3000, "Who's on over there? (GAB:WHO)"},
    {4000, "[ FarBBS chat bridge v1.0 ]"},
    {5000, "I just finished uploading the new door game."},
    {4000, "Press any key to continue"},
    {6000, "\x1b[1;35mMarta\x1b[0m waves back at everyone in GAB."},
    {4000, "Which link is this, by the way? (GAB:VER)"},
    {5000, "brb, grabbing a coffee"},
    {3000, "\x1b[1;31mWARNING:\x1b[0m thunderstorms later, the line may drop."},
    {6000, "back! anyone still around? (gab:who)"},
};

using demo::endSignal;

const char kUsage[] = "usage: farbbs [--pause MS] [PATH-FILE]\n";

struct Options {
  std::optional<int> pauseMs;
  std::string pathFile;  // empty: standard output
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--pause" && i + 1 < argc) {
      std::string_view value = argv[++i];
      int ms = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (error != std::errc() || end != value.data() + value.size() || ms < 0) return std::nullopt;
      options.pauseMs = ms;
    } else if (!arg.empty() && arg[0] == '-') {
      return std::nullopt;
    } else if (options.pathFile.empty() && !arg.empty()) {
      options.pathFile = arg;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The pair: the master stays with us, the slave is held open in raw mode.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

std::optional<Pty> OpenPty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return std::nullopt;
  char name[128];
  if (ptsname_r(pty.master, name, sizeof name) != 0) return std::nullopt;
  pty.slavePath = name;
  pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) return std::nullopt;
  termios settings{};
  if (tcgetattr(pty.slave, &settings) != 0) return std::nullopt;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~HUPCL;
  if (tcsetattr(pty.slave, TCSANOW, &settings) != 0) return std::nullopt;
  // A far side that stops reading must not stop us: a line that does not fit
  // is dropped.
  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return pty;
}

// Writes the slave's path beside the path file and renames it into place,
// so a reader never sees half a name.
bool PublishPath(const std::string& pathFile, const std::string& slavePath) {
  std::string line = slavePath + "\n";
  if (pathFile.empty()) {
    bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    return std::fflush(stdout) == 0 && written;
  }
  std::string partial = pathFile + ".part";
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (close(fd) != 0 || !written || rename(partial.c_str(), pathFile.c_str()) != 0) {
    unlink(partial.c_str());
    return false;
  }
  return true;
}

// Sends one line with its carriage return; what does not fit now is dropped.
void SendLine(int master, std::string_view text) {
  std::string line(text);
  line += '\r';
  std::size_t sent = 0;
  while (sent < line.size()) {
    ssize_t n = write(master, line.data() + sent, line.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (endSignal) return;
    } else {
      return;
    }
  }
}

using Clock = std::chrono::steady_clock;

// Serves the line until a signal ends it: reads and drops input, sends the
// round's lines when their time has come.
void Serve(const Pty& pty, std::optional<int> pauseMs, const sigset_t& waitMask) {
  std::size_t next = 0;
  auto due = Clock::now() + std::chrono::milliseconds(pauseMs.value_or(kRound[0].waitMs));
  bool reading = true;
  char dropped[4096];
  while (!endSignal) {
    // Every turn waits, if only for nothing, so a pending end signal is
    // always taken.
    auto left = std::max(Clock::duration::zero(), due - Clock::now());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd input{pty.master, static_cast<short>(reading ? POLLIN : 0), 0};
    int ready = ppoll(&input, 1, &timeout, &waitMask);
    if (endSignal) break;
    if (ready > 0 && (input.revents & POLLIN)) {
      ssize_t n = read(pty.master, dropped, sizeof dropped);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) reading = false;  // never spin on it
    } else if (ready > 0 && (input.revents & (POLLHUP | POLLERR))) {
      reading = false;
    }
    if (Clock::now() >= due) {
      SendLine(pty.master, kRound[next].text);
      next = (next + 1) % std::size(kRound);
      due = Clock::now() + std::chrono::milliseconds(pauseMs.value_or(kRound[next].waitMs));
    }
  }
}

}  // namespace
}  // namespace tandem::farbbs

int main(int argc, char** argv) {
  using namespace tandem::farbbs;
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const sigset_t waitMask = tandem::demo::HoldEndSignals();
  signal(SIGPIPE, SIG_IGN);
  if (!tandem::demo::EndWithParent()) return 0;

  std::optional<Pty> pty = OpenPty();
  if (!pty) {
    std::fprintf(stderr, "farbbs: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  if (!PublishPath(options->pathFile, pty->slavePath)) {
    std::fprintf(stderr, "farbbs: cannot write %s: %s\n",
                 options->pathFile.empty() ? "standard output" : options->pathFile.c_str(), std::strerror(errno));
    return 1;
  }
  Serve(*pty, options->pauseMs, waitMask);
  // The name goes with the line it named.
  if (!options->pathFile.empty()) unlink(options->pathFile.c_str());
  return 0;
}
