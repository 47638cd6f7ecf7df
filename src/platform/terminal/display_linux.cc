#include "platform/terminal/display_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system/exit_actions.h"
#include "platform/system/signals.h"
#include "platform/terminal/terminfo_linux.h"

namespace tandem::platform {
namespace {

volatile std::sig_atomic_t resized = 0;
// Becomes readable on a resize, so a wait for a key can end for it.
int resizePipe[2] = {-1, -1};

void RecordResize(int) {
  int saved = errno;
  resized = 1;
  [[maybe_unused]] ssize_t n = ::write(resizePipe[1], "", 1);
  errno = saved;
}

// What the exit action writes to put the terminal back: fixed bytes, set
// when the full screen is entered, written with write(2) alone.
char leaveBytes[512];
volatile std::sig_atomic_t leaveLength = 0;
volatile std::sig_atomic_t leaveFd = -1;

void LeaveOnExit(ExitReason) {
  const char* next = leaveBytes;
  std::size_t left = static_cast<std::size_t>(leaveLength);
  while (left > 0) {
    ssize_t n = ::write(leaveFd, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    next += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

LinuxDisplay::LinuxDisplay(Options options) : options_(std::move(options)) {
  if (options_.screen == nullptr) options_.screen = &Screen();
}

LinuxDisplay::~LinuxDisplay() { LeaveFullScreen(); }

const std::optional<TerminalCaps>& LinuxDisplay::Caps() {
  if (!capsLoaded_) {
    capsLoaded_ = true;
    const char* term = std::getenv("TERM");
    std::string name = options_.term.value_or(term != nullptr ? term : "");
    bool utf8 = options_.utf8.value_or(LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
    caps_ = CapsForTerminal(name, utf8);
    // NO_COLOR (no-color.org): set and not empty, no colour is drawn.
    const char* noColour = std::getenv("NO_COLOR");
    if (caps_) caps_->colour = options_.colour.value_or(noColour == nullptr || *noColour == '\0');
  }
  return caps_;
}

int LinuxDisplay::ResizeNotice() {
  if (resizePipe[0] < 0 && ::pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0) resizePipe[0] = resizePipe[1] = -1;
  return resizePipe[0];
}

// Asked for every output line, so the terminal test is made once.
bool LinuxDisplay::Available() {
  if (!terminal_) terminal_ = ::isatty(options_.fd) == 1;
  return *terminal_ && Caps().has_value();
}

void LinuxDisplay::EnterFullScreen() {
  if (fullScreen_ || !Available()) return;
  ResizeNotice();
  struct sigaction action {};
  action.sa_handler = RecordResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previousWinch_);
  resized = 0;
  ReadSize();

  std::string leave = LeaveFullScreenBytes(*caps_);
  leaveLength = 0;
  std::size_t length = std::min(leave.size(), sizeof leaveBytes);
  std::memcpy(leaveBytes, leave.data(), length);
  leaveFd = options_.fd;
  leaveLength = static_cast<std::sig_atomic_t>(length);
  exitSlot_ = RegisterExitAction(LeaveOnExit);

  fullScreen_ = true;
  shown_.reset();
  tooSmallShown_.reset();
  Write(EnterFullScreenBytes(*caps_));
}

void LinuxDisplay::LeaveFullScreen() {
  if (!fullScreen_) return;
  fullScreen_ = false;
  Write(LeaveFullScreenBytes(*caps_));
  UnregisterExitAction(exitSlot_);
  exitSlot_ = -1;
  leaveLength = 0;
  sigaction(SIGWINCH, &previousWinch_, nullptr);
}

void LinuxDisplay::Present() {
  if (!fullScreen_) return;
  if (resized) {
    resized = 0;
    ReadSize();
  }
  if (columns_ < TextScreen::kColumns || rows_ < TextScreen::kRows) {
    std::pair<int, int> size{columns_, rows_};
    if (tooSmallShown_ != size) Write(RenderTooSmall(columns_, rows_, *caps_));
    tooSmallShown_ = size;
    shown_.reset();
    return;
  }
  tooSmallShown_.reset();
  ScreenFrame frame = ScreenFrame::Of(*options_.screen);
  if (shown_ && *shown_ == frame) return;
  Write(Render(shown_, frame, *caps_));
  shown_ = frame;
}

void LinuxDisplay::ReadSize() {
  winsize size{};
  if (::ioctl(options_.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  if (size.ws_col != columns_ || size.ws_row != rows_) shown_.reset();  // some terminals clear on resize
  columns_ = size.ws_col;
  rows_ = size.ws_row;
}

void LinuxDisplay::Write(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    ssize_t n = ::write(options_.fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{options_.fd, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else {
      // A terminal that has gone ends the link as its hang-up does.
      if (n < 0 && (errno == EPIPE || errno == EIO)) RequestTermination();
      broken_ = true;
    }
  }
}

}  // namespace tandem::platform
