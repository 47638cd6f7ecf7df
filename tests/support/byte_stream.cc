/*
 * Moves bytes through a descriptor and waits for conditions, giving up at a time limit. WriteAll
 * and ReadExactly wait through WaitFor, whose limit starts afresh with each wait, so slow but
 * steady traffic may take longer in all. Eventually and EventuallyWithin fix one end time at the
 * start instead.
 */
#include "support/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace tandem::test {
namespace {

// Not a measure of speed: only the point where a test gives up waiting.
constexpr int kGiveUpMs = 20000;

// True also when poll reports only a hang-up or an error; the caller's next read or write then
// finds out which.
bool WaitFor(int fd, short events) {
  pollfd wait{fd, events, 0};
  int ready;
  do ready = poll(&wait, 1, kGiveUpMs);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && (errno != EAGAIN || !WaitFor(fd, POLLOUT))) {
      return;
    }
  }
}

std::string ReadExactly(int fd, std::size_t count) {
  std::string bytes;
  char block[4096];
  while (bytes.size() < count && WaitFor(fd, POLLIN)) {
    // Asks for no byte past `count`, which stays unread for a later call: 5000 takes at most 4096,
    // then 904.
    std::size_t want = std::min(sizeof block, count - bytes.size());
    ssize_t got = read(fd, block, want);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    if (got > 0) bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool Eventually(const std::function<bool()>& done) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    sched_yield();
  }
  return true;
}

bool EventuallyWithin(std::chrono::milliseconds deadline, const std::function<bool()>& done) {
  auto giveUp = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    sched_yield();
  }
  return true;
}

}  // namespace tandem::test
