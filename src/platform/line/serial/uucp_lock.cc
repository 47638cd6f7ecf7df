#include "platform/line/serial/uucp_lock.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/exit_actions.h"

namespace tandem::platform {
namespace {

// The locks held, as the exit action finds them: fixed room, no heap, since
// the action may run inside a signal handler.
constexpr std::size_t kMaxLocks = 8;
constexpr std::size_t kMaxPath = 256;
std::array<std::array<char, kMaxPath>, kMaxLocks> held{};
std::array<volatile sig_atomic_t, kMaxLocks> inUse{};

void RemoveHeldLocks(ExitReason) {
  for (std::size_t i = 0; i < kMaxLocks; ++i)
    if (inUse[i] != 0) {
      unlink(held[i].data());
      inUse[i] = 0;
    }
}

int Remember(const std::string& file) {
  static std::once_flag registered;
  std::call_once(registered, [] { RegisterExitAction(RemoveHeldLocks); });
  if (file.size() >= kMaxPath) return -1;
  for (std::size_t i = 0; i < kMaxLocks; ++i)
    if (inUse[i] == 0) {
      std::memcpy(held[i].data(), file.c_str(), file.size() + 1);
      inUse[i] = 1;
      return static_cast<int>(i);
    }
  return -1;
}

// The PID in a lock file: ASCII digits after blanks; 0 when none can be read.
long LockOwner(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  long pid = 0;
  return std::sscanf(text, "%ld", &pid) == 1 && pid > 0 ? pid : 0;
}

constexpr int kLooksAtAnEmptyLock = 20;
constexpr useconds_t kLookIntervalUs = 10000;

bool Alive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::string LockFileBytes(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

std::string LockName(const std::string& path) {
  // A link such as /dev/serial/by-id/... locks the device it names.
  char real[PATH_MAX];
  struct stat link {};
  bool followed = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(path.c_str(), real) != nullptr;
  std::string device = followed ? std::string(real) : path;
  constexpr std::string_view kDev = "/dev/";
  if (device.compare(0, kDev.size(), kDev) == 0) {
    device.erase(0, kDev.size());
  } else if (std::size_t slash = device.rfind('/'); slash != std::string::npos) {
    device.erase(0, slash + 1);
  }
  std::replace(device.begin(), device.end(), '/', '_');
  return "LCK.." + device;
}

UucpLock::UucpLock(std::string directory, const std::string& path)
    : file_(std::move(directory) + "/" + LockName(path)) {}

bool UucpLock::Take(std::string& reason) {
  if (taken_) return true;
  // A second try follows the removal of a stale lock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::string bytes = LockFileBytes(getpid());
      bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(fd);
      if (!written) {
        unlink(file_.c_str());
        reason = "lock file " + file_ + ": cannot be written";
        return false;
      }
      slot_ = Remember(file_);
      taken_ = true;
      return true;
    }
    if (errno == ENOENT) return true;
    if (errno != EEXIST) {
      reason = "lock file " + file_ + ": " + std::strerror(errno);
      return false;
    }
    // A lock just created may not hold its PID yet: it is read again for a
    // little while before it counts as stale.
    long owner = LockOwner(file_);
    for (int look = 0; owner == 0 && look < kLooksAtAnEmptyLock; ++look) {
      usleep(kLookIntervalUs);
      owner = LockOwner(file_);
    }
    if (owner == getpid()) {
      slot_ = Remember(file_);
      taken_ = true;
      return true;
    }
    if (owner != 0 && Alive(owner)) {
      reason = "in use by PID " + std::to_string(owner);
      return false;
    }
    unlink(file_.c_str());
  }
  reason = "lock file " + file_ + ": cannot be taken";
  return false;
}

void UucpLock::Release() {
  if (!taken_) return;
  unlink(file_.c_str());
  if (slot_ >= 0) inUse[static_cast<std::size_t>(slot_)] = 0;
  taken_ = false;
  slot_ = -1;
}

}  // namespace tandem::platform
