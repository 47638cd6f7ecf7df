#include "platform/terminal/keyboard_linux.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/keys.h"
#include "platform/system/signals.h"
#include "platform/terminal/terminfo_linux.h"

namespace tandem::platform {
namespace {

// The terminfo key strings and the PC scan codes they stand for.
constexpr struct {
  const char* name;
  std::uint8_t scanCode;
} kTerminfoKeys[] = {
    {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71}, {"kend", 79},
    {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83}, {"kf1", 59},   {"kf2", 60},
    {"kf3", 61},   {"kf4", 62},   {"kf5", 63},   {"kf6", 64},   {"kf7", 65},   {"kf8", 66},
    {"kf9", 67},   {"kf10", 68},  {"kf11", 0x85}, {"kf12", 0x86}, {"kcbt", 0x0F}, {"kLFT5", 0x73},
    {"kRIT5", 0x74},
};

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

using keys::kEsc;

// Sleeps, or less when the end is requested meanwhile.
void Sleep(std::uint32_t milliseconds) {
  std::uint64_t until = NowMs() + milliseconds;
  for (std::uint64_t now = NowMs(); now < until && !TerminationRequested(); now = NowMs()) {
    pollfd wake{TerminationWakeFd(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(until - now));
  }
}

}  // namespace

LinuxKeyboard::LinuxKeyboard(Options options) : fd_(options.fd), terminal_(::isatty(options.fd) == 1) {
  const char* term = std::getenv("TERM");
  if (LoadTerminfo(options.term.value_or(term != nullptr ? term : ""))) {
    for (const auto& key : kTerminfoKeys) decoder_.AddSequence(TerminfoString(key.name), key.scanCode);
  }
}

bool LinuxKeyboard::KeyPressed() {
  if (!decoder_.HasKey() && Reading()) ReadInput(0);
  return decoder_.HasKey();
}

// A key that can never come, or a wait cut short by a requested end, reads
// as ESC: every wait for a key is left the way the sysop leaves it.
std::uint8_t LinuxKeyboard::ReadKey() {
  if (!Wait(std::nullopt)) return kEsc;
  return decoder_.TakeKey();
}

bool LinuxKeyboard::WaitForKey(std::uint32_t milliseconds) { return Wait(milliseconds); }

bool LinuxKeyboard::EscapeWaiting() {
  if (Reading()) ReadInput(0);
  return decoder_.HoldsKey(kEsc);
}

bool LinuxKeyboard::Wait(std::optional<std::uint64_t> milliseconds) {
  if (decoder_.HasKey()) return true;
  if (beforeWait_) beforeWait_();
  std::uint64_t start = NowMs();
  for (;;) {
    if (TerminationRequested()) return decoder_.HasKey();
    if (!Reading()) {
      // Keys never come: a wait for one lasts its time, or ends now.
      if (milliseconds) Sleep(static_cast<std::uint32_t>(*milliseconds));
      return false;
    }
    std::uint64_t now = NowMs();
    std::uint64_t passed = now - start;
    if (milliseconds && passed >= *milliseconds) {
      ReadInput(0);
      return decoder_.HasKey();
    }
    std::uint64_t timeout = milliseconds ? *milliseconds - passed : UINT32_MAX;
    if (auto escape = decoder_.WaitLimit(now)) timeout = std::min(timeout, std::max<std::uint64_t>(*escape, 1));
    ReadInput(static_cast<int>(std::min<std::uint64_t>(timeout, INT32_MAX)));
    if (decoder_.HasKey()) return true;
  }
}

void LinuxKeyboard::ReadInput(int timeoutMs) {
  // Only a wait listens to the wake descriptor: a test for a key never draws.
  // A wait also ends when the end is requested.
  bool waking = wakeFd_ >= 0 && timeoutMs != 0;
  pollfd in[3] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}};
  if (!waking) in[1].fd = -1;
  if (timeoutMs == 0) in[2].fd = -1;
  int ready = ::poll(in, 3, timeoutMs);
  if (ready > 0 && waking && (in[1].revents & POLLIN) != 0 && beforeWait_) beforeWait_();
  if (ready > 0 && in[0].revents != 0) {
    char bytes[256];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), NowMs());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal hung up: no more keys, and no spinning on it; the
      // link ends as on SIGHUP.
      closed_ = true;
      RequestTermination();
    }
  }
  decoder_.Poll(NowMs());
}

}  // namespace tandem::platform
