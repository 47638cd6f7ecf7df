// The change watch on Linux: inotify on the file itself. A file system that
// gives no events (a network share) simply never wakes the wait. Setting
// TANDEM_NO_CHANGE_EVENTS to a non-empty value disables the watch, so that a
// run can be made as on such a share.
#pragma once

#include <string>

#include "platform/system/change_watch.h"

namespace tandem::platform {

class LinuxChangeWatch : public ChangeWatch {
 public:
  // The variable that disables the watch.
  static constexpr const char* kDisable = "TANDEM_NO_CHANGE_EVENTS";

  LinuxChangeWatch() = default;
  ~LinuxChangeWatch() override;
  LinuxChangeWatch(const LinuxChangeWatch&) = delete;
  LinuxChangeWatch& operator=(const LinuxChangeWatch&) = delete;

  bool Watch(const std::string& path) override;
  bool TakeChange() override;
  int Descriptor() const override { return fd_; }

 private:
  void Stop();

  std::string path_;
  int fd_ = -1;
};

}  // namespace tandem::platform
