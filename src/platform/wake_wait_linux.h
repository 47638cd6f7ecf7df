// The idle wait on Linux: sleeps until something is there to do or the time
// is up. What wakes it: a key on the sysop's terminal (read through the
// keyboard, which decodes it), bytes on the line, a change of the watched
// flag file, the display's notice (a resize, a frame due), a signal (a
// requested end), or the line's own work falling due (a try to get a lost
// line back).
#pragma once

#include <cstdint>

#include "platform/line/fossil_driver.h"
#include "platform/system/change_watch.h"
#include "platform/terminal/keyboard.h"

namespace tandem::platform {

class LinuxWakeWait {
 public:
  struct Sources {
    Keyboard* keyboard = nullptr;
    int keyFd = 0;      // the keyboard's terminal, watched only when it is one
    int resizeFd = -1;  // the display's notice (a resize, a frame due), shown by the keyboard's wait
    FossilDriver* fossil = nullptr;
    ChangeWatch* changeWatch = nullptr;
  };
  explicit LinuxWakeWait(Sources sources);

  // Waits at most `milliseconds`; returns early when something woke it.
  void Wait(std::uint32_t milliseconds);

 private:
  Sources sources_;
};

}  // namespace tandem::platform
