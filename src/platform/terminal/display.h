// Shows the PC text screen on the real terminal.
//
// The full screen is entered by the status screen and by the configuration
// editor, and left before every closing line, before a fatal report, on
// every signal that ends Tandem, and around the sysop's shell. Changed cells
// are redrawn lazily: Present() shows what changed since the last call, so a
// burst of lines costs one redraw.
#pragma once

namespace tandem::platform {

class Display {
 public:
  virtual ~Display() = default;
  // False when standard output is not a terminal: Tandem then runs without
  // the full screen (as a service).
  virtual bool Available() = 0;
  virtual void EnterFullScreen() = 0;
  virtual void LeaveFullScreen() = 0;
  virtual bool InFullScreen() = 0;
  // Shows what changed on Screen() since the last call.
  virtual void Present() = 0;
  // Forgets what the terminal shows and repaints everything at the next
  // Present() (after the sysop's shell).
  virtual void Invalidate() = 0;
};

// The installed Display (services.h installs it).
Display& TheDisplay();

}  // namespace tandem::platform
