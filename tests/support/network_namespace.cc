/*
 * Builds a network namespace joined to the caller's by a veth pair, running ip through the shell,
 * and makes sockets at its far end. The constructor records a failure in made_ and why_ instead of
 * throwing. ListenInside and ConnectFromInside hand a lambda to Inside, which moves the calling
 * thread over, makes the socket and moves back.
 */
#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tandem::test {
namespace {

std::atomic<unsigned> made{0};

sockaddr_in AddressOf(const std::string& address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &in.sin_addr);
  return in;
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
  // Names and a /30 of this process's own, so that parallel tests never meet.
  const unsigned id = (static_cast<unsigned>(getpid()) * 8 + made++) % 16000;
  name_ = "tandem" + std::to_string(id);
  hostLink_ = "tdh" + std::to_string(id);
  farLink_ = "tdf" + std::to_string(id);
  const unsigned block = id * 4;
  const std::string net = "10.214." + std::to_string(block / 256 % 256) + ".";
  host_ = net + std::to_string(block % 256 + 1);
  far_ = net + std::to_string(block % 256 + 2);
  if (geteuid() != 0) {
    why_ = "network namespaces need root";
    return;
  }
  if (!Run("ip netns add " + name_)) {
    why_ = "ip netns add is refused here";
    return;
  }
  // The far link moves before it gets its address, since changing namespace clears an interface's
  // addresses. The first failure ends the chain.
  made_ = Run("ip link add " + hostLink_ + " type veth peer name " + farLink_) &&
          Run("ip link set " + farLink_ + " netns " + name_) &&
          Run("ip addr add " + host_ + "/30 dev " + hostLink_) && Run("ip link set " + hostLink_ + " up") &&
          Run("ip netns exec " + name_ + " ip addr add " + far_ + "/30 dev " + farLink_) &&
          Run("ip netns exec " + name_ + " ip link set " + farLink_ + " up") &&
          Run("ip netns exec " + name_ + " ip link set lo up");
  if (!made_) why_ = "the namespace's veth pair could not be made";
}

NetworkNamespace::~NetworkNamespace() {
  // The far end of the veth pair goes with the namespace, and so does its pair.
  Run("ip netns del " + name_);
  // Still needed when a socket from Inside is open: it keeps the namespace, and so the pair, alive
  // after the name is gone.
  Run("ip link del " + hostLink_);
}

bool NetworkNamespace::Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

template <typename Make>
int NetworkNamespace::Inside(Make make) {
  // A socket keeps the namespace it was made in: this thread enters the
  // namespace for the making only.
  int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  // The own namespace is opened before the switch, because afterwards the same /proc path would
  // name the other one.
  int theirs = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (own >= 0 && theirs >= 0 && setns(theirs, CLONE_NEWNET) == 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && !make(fd)) {
      close(fd);
      fd = -1;
    }
    if (setns(own, CLONE_NEWNET) != 0) std::abort();  // the test cannot go on in the wrong namespace
  }
  if (own >= 0) close(own);
  if (theirs >= 0) close(theirs);
  return fd;
}

int NetworkNamespace::ListenInside(std::uint16_t& port) {
  return Inside([&](int fd) {
    sockaddr_in in = AddressOf(far_, 0);
    socklen_t length = sizeof in;
    // Port 0 leaves the choice to the kernel, so getsockname must follow bind to learn it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0)
      return false;
    port = ntohs(in.sin_port);
    return true;
  });
}

int NetworkNamespace::ConnectFromInside(std::uint16_t port) {
  return Inside([&](int fd) {
    sockaddr_in in = AddressOf(host_, port);
    return connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
  });
}

bool NetworkNamespace::DropTraffic() {
  return Run("ip netns exec " + name_ +
             " nft 'add table inet dead; add chain inet dead in { type filter hook input priority 0; policy drop; }'");
}

}  // namespace tandem::test
