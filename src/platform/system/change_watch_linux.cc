#include "platform/system/change_watch_linux.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace tandem::platform {
namespace {

// A write, and the file replaced or removed (the watch then ends with
// IN_IGNORED). Not a close after opening for writing: every node, this one
// too, opens the file read/write only to read its flag.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

bool Disabled() {
  const char* value = std::getenv(LinuxChangeWatch::kDisable);
  return value != nullptr && *value != '\0';
}

}  // namespace

LinuxChangeWatch::~LinuxChangeWatch() { Stop(); }

void LinuxChangeWatch::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LinuxChangeWatch::Watch(const std::string& path) {
  Stop();
  if (Disabled()) return false;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  path_ = path;
  if (::inotify_add_watch(fd_, path.c_str(), kEvents) < 0) {
    Stop();
    return false;
  }
  return true;
}

bool LinuxChangeWatch::TakeChange() {
  if (fd_ < 0) return false;
  bool changed = false;
  bool gone = false;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;) {
    changed = true;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_IGNORED) != 0) gone = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A file replaced by a new one is watched again under its name.
  if (gone && ::inotify_add_watch(fd_, path_.c_str(), kEvents) < 0) Stop();
  return changed;
}

}  // namespace tandem::platform
