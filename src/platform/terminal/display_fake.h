// A display for tests: records the full-screen lifecycle; the cells are read
// from Screen() itself.
#pragma once

#include "platform/terminal/display.h"

namespace tandem::platform {

class FakeDisplay : public Display {
 public:
  bool Available() override { return available; }
  void EnterFullScreen() override {
    fullScreen = true;
    ++entered;
  }
  void LeaveFullScreen() override {
    if (fullScreen) ++left;
    fullScreen = false;
  }
  bool InFullScreen() override { return fullScreen; }
  void Present() override { ++presented; }
  void Invalidate() override { ++invalidated; }

  bool available = true;
  bool fullScreen = false;
  int entered = 0, left = 0, presented = 0, invalidated = 0;
};

}  // namespace tandem::platform
