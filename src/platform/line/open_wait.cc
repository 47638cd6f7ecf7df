#include "platform/line/open_wait.h"

#include <cerrno>
#include <chrono>

#include <poll.h>

#include "platform/system/signals.h"

namespace tandem::platform {

OpenWait WaitWhileOpening(int fd, short events, int timeoutMs, short* revents) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // The signal handler's wake pipe is readable once the end is requested, so
  // a request that comes just before the poll ends it too.
  int wake = TerminationWakeFd();
  for (;;) {
    if (TerminationRequested()) return OpenWait::kEndRequested;
    int left = -1;
    if (timeoutMs >= 0) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      left = rest > 0 ? static_cast<int>(rest) : 0;
    }
    pollfd waits[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int ready = poll(waits, wake >= 0 ? 2 : 1, left);
    if (TerminationRequested()) return OpenWait::kEndRequested;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waits[0].revents != 0) {
      if (revents != nullptr) *revents = ready < 0 ? POLLERR : waits[0].revents;
      return OpenWait::kReady;
    }
    if (ready == 0) return OpenWait::kTimedOut;
    // Readable without a request: the pipe of a request an earlier link of
    // this process already acted on. A signal still interrupts the poll.
    wake = -1;
  }
}

}  // namespace tandem::platform
