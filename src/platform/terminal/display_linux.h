// The PC text screen on a real terminal: the alternate screen, drawn by the
// renderer from the cells of a TextScreen, only what changed at each
// Present(). A terminal smaller than 80 x 25 shows one message instead, and
// the screen comes back when it grows (SIGWINCH is recorded and handled at
// the next Present()).
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/display.h"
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

  // A descriptor that becomes readable when the terminal is resized (a wait
  // for a key can then end and Present()).
  static int ResizeNotice();

 private:
  const std::optional<TerminalCaps>& Caps();
  void Write(std::string_view bytes);
  void ReadSize();

  Options options_;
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
