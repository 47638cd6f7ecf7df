#include "platform/system/supervisor_linux.h"

#include <string>

#ifdef TANDEM_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace tandem::platform {
namespace {

void Notify(const std::string& state) {
#ifdef TANDEM_HAVE_LIBSYSTEMD
  sd_notify(0, state.c_str());
#else
  (void)state;
#endif
}

}  // namespace

bool SupervisorNotifies() {
#ifdef TANDEM_HAVE_LIBSYSTEMD
  return true;
#else
  return false;
#endif
}

LinuxSupervisor::LinuxSupervisor() {
#ifdef TANDEM_HAVE_LIBSYSTEMD
  std::uint64_t usec = 0;
  // Pinged at half the supervisor's limit, as sd_watchdog_enabled(3) advises.
  if (sd_watchdog_enabled(0, &usec) > 0) keepAliveMs_ = usec / 2000;
  if (usec > 0 && keepAliveMs_ == 0) keepAliveMs_ = 1;
#endif
}

void LinuxSupervisor::Ready() { Notify("READY=1"); }

void LinuxSupervisor::Status(std::string_view text) {
  std::string state = "STATUS=";
  // One line: a line end would end the status.
  for (char c : text) state += (c == '\n' || c == '\r') ? ' ' : c;
  Notify(state);
}

void LinuxSupervisor::KeepAlive() { Notify("WATCHDOG=1"); }

}  // namespace tandem::platform
