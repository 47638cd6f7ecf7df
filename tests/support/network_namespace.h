// A dead network path for line tests: a network namespace of the test's own
// joined to this one by a veth pair on a /30 of its own, where sockets can be
// made, and whose traffic can then be dropped without a reset (nftables).
// Needs root and `ip netns add`; Made() is false where they are refused.
#pragma once

#include <cstdint>
#include <string>

namespace tandem::test {

class NetworkNamespace {
 public:
  NetworkNamespace();
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // Whether the namespace and its path were made; why not, when not.
  bool Made() const { return made_; }
  const std::string& Why() const { return why_; }
  // The address of this side and of the far side.
  const std::string& HostAddress() const { return host_; }
  const std::string& FarAddress() const { return far_; }

  // A TCP socket listening on the far address inside the namespace, on a
  // port of its own choosing (given in `port`); -1 when it cannot be had.
  int ListenInside(std::uint16_t& port);
  // A TCP connection from inside the namespace to `port` on this side's
  // address; -1 when none came about.
  int ConnectFromInside(std::uint16_t port);
  // From now on every packet into the namespace is dropped: the path dies
  // without a word to either side. False when nftables refused.
  bool DropTraffic();

 private:
  // Runs `command` (a shell line); false unless it succeeded.
  bool Run(const std::string& command);
  // Makes a socket inside the namespace, as `make` does on its descriptor.
  template <typename Make>
  int Inside(Make make);

  std::string name_, hostLink_, farLink_, host_, far_, why_;
  bool made_ = false;
};

}  // namespace tandem::test
