// A supervisor for tests: keeps what it was told, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/system/supervisor.h"

namespace tandem::platform {

class FakeSupervisor : public Supervisor {
 public:
  void Ready() override { told.push_back("READY=1"); }
  void Status(std::string_view text) override { told.push_back("STATUS=" + std::string(text)); }
  void KeepAlive() override { told.push_back("WATCHDOG=1"); }
  std::uint64_t KeepAliveIntervalMs() const override { return keepAliveMs; }

  std::uint64_t keepAliveMs = 0;
  std::vector<std::string> told;
};

}  // namespace tandem::platform
