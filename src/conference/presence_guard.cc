#include "conference/presence_guard.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/system/exit_actions.h"

namespace tandem {
namespace {

// Kept in static storage: the exit action may run inside a signal handler,
// where only async-signal-safe calls and no heap are allowed.
char guardedPath[4096];
off_t guardedOffset = 0;
int slot = -1;

// Direct system calls rather than the files layer, each async-signal-safe
// (open, fcntl, nanosleep, pwrite, close): this may run inside a crash or
// termination signal's handler.
void ClearPresence(platform::ExitReason reason) {
  if (reason == platform::ExitReason::kBreak) return;
  int fd = ::open(guardedPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = guardedOffset;
  range.l_len = 1;
  // Best effort: a short wait for the byte's lock, then write regardless.
  const struct timespec pause = {0, 10 * 1000 * 1000};
  for (int tries = 0; tries < 100 && ::fcntl(fd, F_OFD_SETLK, &range) != 0; ++tries) ::nanosleep(&pause, nullptr);
  const char zero = 0;
  (void)!::pwrite(fd, &zero, 1, guardedOffset);
  range.l_type = F_UNLCK;
  ::fcntl(fd, F_OFD_SETLK, &range);
  ::close(fd);
}

}  // namespace

void ArmPresenceGuard(const std::string& nodeIndex2Path, std::uint16_t node) {
  DisarmPresenceGuard();
  if (nodeIndex2Path.size() >= sizeof guardedPath) return;
  std::memcpy(guardedPath, nodeIndex2Path.c_str(), nodeIndex2Path.size() + 1);
  guardedOffset = node;
  slot = platform::RegisterExitAction(ClearPresence);
}

void DisarmPresenceGuard() {
  if (slot >= 0) platform::UnregisterExitAction(slot);
  slot = -1;
}

}  // namespace tandem
