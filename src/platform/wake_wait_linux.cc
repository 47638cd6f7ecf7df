#include "platform/wake_wait_linux.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace tandem::platform {
namespace {

// A key's bytes are handed to the keyboard's own wait for at most this long,
// so that an escape sequence is decoded whole (one timer tick).
constexpr std::uint32_t kKeyWaitMs = 55;

std::uint64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

LinuxWakeWait::LinuxWakeWait(Sources sources) : sources_(sources) {
  if (::isatty(sources_.keyFd) != 1) sources_.keyFd = -1;
}

void LinuxWakeWait::Wait(std::uint32_t milliseconds) {
  enum { kKey, kResize, kLine, kChange, kCount };
  pollfd fds[kCount] = {
      {sources_.keyFd, POLLIN, 0},
      {sources_.resizeFd, POLLIN, 0},
      {sources_.fossil != nullptr ? sources_.fossil->InputDescriptor() : -1, POLLIN, 0},
      {sources_.changeWatch != nullptr ? sources_.changeWatch->Descriptor() : -1, POLLIN, 0},
  };
  // A try to get a lost line back that falls due ends the wait too.
  if (sources_.fossil != nullptr) {
    const int due = sources_.fossil->LineWorkDueInMs();
    if (due >= 0) milliseconds = std::min<std::uint32_t>(milliseconds, static_cast<std::uint32_t>(due));
  }
  const std::uint64_t end = NowMs() + milliseconds;
  const std::uint64_t now = NowMs();
  const int timeout = static_cast<int>(std::min<std::uint64_t>(end > now ? end - now : 0, INT32_MAX));
  // A signal ends the poll with EINTR: the caller looks at what it asked for.
  if (::poll(fds, kCount, timeout) <= 0) return;
  if (sources_.keyboard == nullptr) return;
  if (fds[kKey].revents != 0) {
    // The keyboard reads and decodes the key.
    const std::uint64_t left = end > NowMs() ? end - NowMs() : 0;
    sources_.keyboard->WaitForKey(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left, 1, kKeyWaitMs)));
  } else if (fds[kResize].revents != 0) {
    // The display has something to show: its wait draws it and waits no
    // longer, so the line is not left meanwhile.
    sources_.keyboard->WaitForKey(0);
  }
}

}  // namespace tandem::platform
