// The service manager that started the program (systemd), told how the link
// stands: ready once joined, a status line, and the watchdog's keep-alive.
#pragma once

#include <cstdint>
#include <string_view>

namespace tandem::platform {

class Supervisor {
 public:
  virtual ~Supervisor() = default;
  // The link has joined and runs.
  virtual void Ready() = 0;
  // One line saying how the link stands ("line up", ...).
  virtual void Status(std::string_view text) = 0;
  // The program still turns: the watchdog's timer starts again.
  virtual void KeepAlive() = 0;
  // How often the supervisor wants the keep-alive, in milliseconds; 0 when
  // it wants none.
  virtual std::uint64_t KeepAliveIntervalMs() const = 0;
};

}  // namespace tandem::platform
