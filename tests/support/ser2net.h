// ser2net, Debian's serial server, in front of a device (a pseudo-terminal
// slave) on a loopback port, in the foreground, for line tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/scratch_dir.h"
#include "support/tandem_program.h"

namespace tandem::test {

class Ser2net {
 public:
  // `accepter` is ser2net's: "tcp" (raw), "telnet,tcp" or "telnet(rfc2217),tcp".
  Ser2net(const std::string& accepter, const std::string& device);

  static bool Installed();
  std::uint16_t Port() const { return port_; }
  // Whether it took connections before a long while passed.
  bool Ready() const;
  // Stops it: its connections close.
  void Stop() { process_.reset(); }

 private:
  testing::ScratchDir dir_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace tandem::test
