#include "platform/terminal/display_linux.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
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

int ResizePipe() {
  if (resizePipe[0] < 0 && ::pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0) resizePipe[0] = resizePipe[1] = -1;
  return resizePipe[0];
}

void RecordResize(int) {
  int saved = errno;
  resized = 1;
  [[maybe_unused]] ssize_t n = ::write(resizePipe[1], "", 1);
  errno = saved;
}

// What the exit action writes to put the terminal back: fixed bytes, set
// when the full screen is entered, written without waiting (a terminal that
// takes nothing must not hold the way out).
char leaveBytes[512];
volatile std::sig_atomic_t leaveLength = 0;
const OutputChannel* volatile leaveChannel = nullptr;

void LeaveOnExit(ExitReason) {
  if (leaveChannel != nullptr) leaveChannel->Write(leaveBytes, static_cast<std::size_t>(leaveLength));
}

void Watch(int epoll, int fd, std::uint32_t events, int operation = EPOLL_CTL_ADD) {
  if (epoll < 0 || fd < 0) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  ::epoll_ctl(epoll, operation, fd, &event);
}

}  // namespace

LinuxDisplay::LinuxDisplay(Options options) : options_(std::move(options)), channel_(options_.fd) {
  if (options_.screen == nullptr) options_.screen = &Screen();
  notice_ = ::epoll_create1(EPOLL_CLOEXEC);
  frameTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  Watch(notice_, ResizePipe(), EPOLLIN);
  Watch(notice_, frameTimer_, EPOLLIN);
}

LinuxDisplay::~LinuxDisplay() {
  LeaveFullScreen();
  if (frameTimer_ >= 0) ::close(frameTimer_);
  if (notice_ >= 0) ::close(notice_);
}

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

// Asked for every output line, so the terminal test is made once.
bool LinuxDisplay::Available() {
  if (!terminal_) terminal_ = ::isatty(options_.fd) == 1;
  return *terminal_ && Caps().has_value();
}

void LinuxDisplay::EnterFullScreen() {
  if (fullScreen_ || !Available()) return;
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
  leaveChannel = &channel_;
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
  // After the rest of a frame, as far as the terminal takes it now: a
  // terminal that takes nothing does not hold the way out.
  Write(LeaveFullScreenBytes(*caps_));
  Flush();
  unwritten_.clear();
  WatchDrain(false);
  UnregisterExitAction(exitSlot_);
  exitSlot_ = -1;
  leaveLength = 0;
  leaveChannel = nullptr;
  sigaction(SIGWINCH, &previousWinch_, nullptr);
}

void LinuxDisplay::TakeNotices() {
  char drop[64];
  if (resized)
    while (resizePipe[0] >= 0 && ::read(resizePipe[0], drop, sizeof drop) > 0) {
    }
  // The timer is read only once it is due: a look before costs nothing.
  if (frameHeld_ && std::chrono::steady_clock::now() >= heldUntil_) {
    std::uint64_t expirations = 0;
    if (::read(frameTimer_, &expirations, sizeof expirations) == sizeof expirations) frameHeld_ = false;
  }
}

void LinuxDisplay::HoldFrameUntil(std::chrono::steady_clock::time_point due) {
  if (frameHeld_ || frameTimer_ < 0) return;
  // steady_clock is CLOCK_MONOTONIC, the timer's clock.
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (::timerfd_settime(frameTimer_, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
    frameHeld_ = true;
    heldUntil_ = due;
  }
}

void LinuxDisplay::Present() {
  TakeNotices();
  if (!fullScreen_) return;
  // While the terminal still takes the last frame, this one is skipped.
  if (!Flush()) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawnAt_ && now - *drawnAt_ < options_.frameInterval) {
    HoldFrameUntil(*drawnAt_ + options_.frameInterval);
    return;
  }
  if (resized) {
    resized = 0;
    ReadSize();
  }
  if (columns_ < TextScreen::kColumns || rows_ < TextScreen::kRows) {
    std::pair<int, int> size{columns_, rows_};
    if (tooSmallShown_ != size) {
      Write(RenderTooSmall(columns_, rows_, *caps_));
      drawnAt_ = now;
    }
    tooSmallShown_ = size;
    shown_.reset();
    return;
  }
  tooSmallShown_.reset();
  ScreenFrame frame = ScreenFrame::Of(*options_.screen);
  if (shown_ && *shown_ == frame) return;
  Write(Render(shown_, frame, *caps_));
  // What the terminal shows once it has taken all of the frame.
  shown_ = frame;
  drawnAt_ = now;
}

void LinuxDisplay::ReadSize() {
  winsize size{};
  if (::ioctl(options_.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  if (size.ws_col != columns_ || size.ws_row != rows_) shown_.reset();  // some terminals clear on resize
  columns_ = size.ws_col;
  rows_ = size.ws_row;
}

void LinuxDisplay::Write(std::string_view bytes) {
  if (broken_) return;
  if (unwritten_.empty()) {
    const OutputChannel::Written written = channel_.Write(bytes.data(), bytes.size());
    if (written.gone) {
      // A terminal that has gone ends the link as its hang-up does.
      RequestTermination();
      broken_ = true;
      unwritten_.clear();
      WatchDrain(false);
      return;
    }
    bytes.remove_prefix(written.bytes);
  }
  unwritten_.append(bytes);
  WatchDrain(!unwritten_.empty());
}

bool LinuxDisplay::Flush() {
  if (unwritten_.empty() || broken_) return true;
  const OutputChannel::Written written = channel_.Write(unwritten_.data(), unwritten_.size());
  if (written.gone) {
    RequestTermination();
    broken_ = true;
    unwritten_.clear();
  } else {
    unwritten_.erase(0, written.bytes);
  }
  WatchDrain(!unwritten_.empty());
  return unwritten_.empty();
}

// The terminal's descriptor is in the notice only while bytes wait for it.
void LinuxDisplay::WatchDrain(bool watch) {
  if (watch == drainWatched_) return;
  Watch(notice_, channel_.Descriptor(), EPOLLOUT, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL);
  drainWatched_ = watch;
}

}  // namespace tandem::platform
