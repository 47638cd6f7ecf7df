// The PC text screen on a real terminal: the alternate screen, drawn by the
// renderer from the cells of a TextScreen, only what changed at each
// Present(). A terminal smaller than 80 x 25 shows one message instead, and
// the screen comes back when it grows (SIGWINCH is recorded and handled at
// the next Present()).
//
// The screen never holds the link. Writing to the terminal never waits
// (output_channel_linux.h): the part of a frame the terminal does not take
// at once is kept and written as it drains, and while it is, every later
// frame is skipped; once it has all gone, the next Present() brings the
// whole screen up to date. And a flood of changes is drawn at most once
// every frame interval (20 ms): a Present() sooner than that draws nothing
// and makes Notice() readable when the interval is up.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/display.h"
#include "platform/terminal/output_channel_linux.h"
#include "platform/terminal/terminal_renderer.h"
#include "platform/terminal/text_screen.h"

namespace tandem::platform {

class LinuxDisplay : public Display {
 public:
  struct Options {
    int fd = 1;                       // the terminal's output
    TextScreen* screen = nullptr;     // Screen() when none
    std::optional<std::string> term;  // $TERM when none
    std::optional<bool> utf8;         // from the locale when none
    std::optional<bool> colour;       // NO_COLOR unset or empty when none
    std::chrono::milliseconds frameInterval{20};  // the least time between two frames drawn
  };

  LinuxDisplay() : LinuxDisplay(Options{}) {}
  explicit LinuxDisplay(Options options);
  ~LinuxDisplay() override;
  LinuxDisplay(const LinuxDisplay&) = delete;
  LinuxDisplay& operator=(const LinuxDisplay&) = delete;

  bool Available() override;
  void EnterFullScreen() override;
  void LeaveFullScreen() override;
  bool InFullScreen() override { return fullScreen_; }
  void Present() override;
  void Invalidate() override { shown_.reset(); }

  // A descriptor that becomes readable when there is something to show: the
  // terminal resized, a frame held back by the frame interval now due, or a
  // terminal that stopped taking bytes taking them again. A wait that polls
  // it then calls Present(), which takes what made it readable.
  int Notice() const { return notice_; }

  // The part of a frame the terminal has not taken yet.
  std::size_t Unwritten() const { return unwritten_.size(); }

 private:
  const std::optional<TerminalCaps>& Caps();
  // Hands the bytes to the terminal after what it has still to take.
  void Write(std::string_view bytes);
  // Writes what the terminal has still to take; true when it has all gone.
  bool Flush();
  void WatchDrain(bool watch);
  void TakeNotices();
  void HoldFrameUntil(std::chrono::steady_clock::time_point due);
  void ReadSize();

  Options options_;
  OutputChannel channel_;
  std::string unwritten_;
  bool drainWatched_ = false;
  int notice_ = -1;  // epoll: the resize pipe, the frame timer, the terminal draining
  int frameTimer_ = -1;
  bool frameHeld_ = false;
  std::chrono::steady_clock::time_point heldUntil_;
  std::optional<std::chrono::steady_clock::time_point> drawnAt_;
  std::optional<bool> terminal_;  // asked once: the descriptor stays the same one
  bool capsLoaded_ = false;
  std::optional<TerminalCaps> caps_;
  bool fullScreen_ = false;
  bool broken_ = false;  // the terminal went away: nothing more is written
  std::optional<ScreenFrame> shown_;
  int columns_ = TextScreen::kColumns, rows_ = TextScreen::kRows;
  std::optional<std::pair<int, int>> tooSmallShown_;
  struct sigaction previousWinch_ {};
  int exitSlot_ = -1;
};

}  // namespace tandem::platform
