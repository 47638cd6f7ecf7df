// systemd's notification protocol through libsystemd's sd_notify: READY=1,
// STATUS=..., WATCHDOG=1 to the socket NOTIFY_SOCKET names. Without
// NOTIFY_SOCKET nothing is sent. A build without libsystemd tells the
// supervisor nothing (a unit for it is Type=simple).
#pragma once

#include "platform/system/supervisor.h"

namespace tandem::platform {

// Whether this build speaks to systemd.
bool SupervisorNotifies();

class LinuxSupervisor : public Supervisor {
 public:
  // Reads WATCHDOG_USEC (for this process, by WATCHDOG_PID) once.
  LinuxSupervisor();
  void Ready() override;
  void Status(std::string_view text) override;
  void KeepAlive() override;
  std::uint64_t KeepAliveIntervalMs() const override { return keepAliveMs_; }

 private:
  std::uint64_t keepAliveMs_ = 0;
};

}  // namespace tandem::platform
