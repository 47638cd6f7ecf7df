// The UUCP lock file that serial programs honour: LCK..<device name> in the
// lock directory, holding the owner's PID as ten characters right-aligned
// and a newline. A lock whose PID is gone is stale and removed. A lock taken
// here is removed when it is given back, and on every way out of Tandem.
#pragma once

#include <string>

namespace tandem::platform {

inline constexpr const char* kLockDirectory = "/var/lock";

class UucpLock {
 public:
  // The lock of device `path` in `directory`.
  UucpLock(std::string directory, const std::string& path);
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock (holding it already is success). A live lock of another
  // program gives false with "in use by PID N"; without a lock directory
  // there is nobody to share with and the lock counts as taken.
  bool Take(std::string& reason);
  void Release();
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  bool taken_ = false;
  int slot_ = -1;  // where the exit action finds it
};

// The lock file's name of a device: LCK.. and the device's path below /dev
// with '/' as '_' (LCK..ttyS0, LCK..pts_3), links followed first.
std::string LockName(const std::string& path);

// The bytes of a lock file held by `pid`.
std::string LockFileBytes(long pid);

}  // namespace tandem::platform
