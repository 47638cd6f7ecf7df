/*
 * Writes a one-connection configuration into the scratch directory and runs ser2net on it as a
 * child process. The constructor does not wait for the server to listen, so call Ready() before
 * connecting; after Stop() it gives false at once.
 */
#include "support/ser2net.h"

#include <unistd.h>

#include "support/byte_stream.h"
#include "support/loopback.h"

namespace tandem::test {
namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

}  // namespace

bool Ser2net::Installed() { return access(kSer2net, X_OK) == 0; }

Ser2net::Ser2net(const std::string& accepter, const std::string& device) {
  port_ = FreeLoopbackPort();
  std::string config = dir_.Write("ser2net.yaml",
                                  "connection: &line\n"
                                  "  accepter: " + accepter + ",127.0.0.1," + std::to_string(port_) + "\n"
                                  "  connector: serialdev," + device + ",9600n81,local\n"
                                  "  options:\n"
                                  "    kickolduser: true\n");
  // With -n ser2net does not detach, so the process held here is the server itself and ending it
  // closes its connections.
  process_ = std::make_unique<ServiceProcess>(
      std::vector<std::string>{kSer2net, "-n", "-c", config, "-P", dir_ / "ser2net.pid"}, Environment{});
}

bool Ser2net::Ready() const {
  return process_ && Eventually([&] { return AcceptsOnLoopback(port_); });
}

}  // namespace tandem::test
