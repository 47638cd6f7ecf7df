/*
 * Provides the TCP pieces that loopback tests are built from: sockets that hold or listen on a
 * port, a peer that owns one connection, and client connects with bounded reads. Holders and
 * listeners both go through BoundSocket(), which resolves port 0 to a real number. Accept() and
 * the connect functions hand their descriptor to the caller, while one given to TcpPeer::Take() is
 * closed by the peer's next Take(), Close() or Reset().
 */
#include "support/loopback.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/byte_stream.h"

namespace tandem::test {

namespace {

// A TCP socket bound to 127.0.0.1 at `port` (0: any free port); gives its
// port. Sockets of this process share a port only through SO_REUSEPORT.
int BoundSocket(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Must be set before bind and on every socket that shares the port; otherwise a listener could
  // not bind a port that a TcpPortHold already has.
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot bind a port of the loopback interface");
  }
  socklen_t length = sizeof address;
  // For port 0 this gives the kernel's choice, passed back through the reference; a given port
  // comes back unchanged.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// The socket is bound but never listens, so the port stays taken while connections to it are
// refused.
TcpPortHold::TcpPortHold(std::uint16_t port) : port_(port) { fd_ = BoundSocket(port_); }

TcpPortHold::~TcpPortHold() { close(fd_); }

TcpListener::TcpListener(std::uint16_t port) : port_(port) {
  fd_ = BoundSocket(port_);
  if (listen(fd_, 4) != 0) throw std::runtime_error("cannot listen on the loopback interface");
}

// Returns -1 when no caller came in 20 seconds or the accept failed; otherwise the caller owns the
// descriptor.
int TcpListener::Accept() {
  pollfd wait{fd_, POLLIN, 0};
  if (poll(&wait, 1, 20000) <= 0) return -1;  // a guard, not a measure
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void TcpListener::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the socket as closed, so that a second Close() cannot close an unrelated descriptor that
  // was given the same number.
  fd_ = -1;
}

void TcpPeer::Take(int fd) {
  Close();
  fd_ = fd;
}

void TcpPeer::Write(std::string_view bytes) { WriteAll(fd_, bytes); }

std::string TcpPeer::Read(std::size_t count) { return ReadExactly(fd_, count); }

void TcpPeer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TcpPeer::Reset() {
  // Lingering for zero seconds makes the close drop unsent data and send a reset instead of an
  // orderly end, so it has to be set before Close().
  linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  Close();
}

std::uint16_t FreeLoopbackPort() {
  TcpListener free;
  return free.Port();
}

// The kernel completes the handshake for a listening socket, so this is true even if the program
// there has not called accept.
bool AcceptsOnLoopback(std::uint16_t port) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

int ConnectTo(int family, const sockaddr* address, socklen_t length) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, address, length) != 0) {
    ::close(fd);
    return -1;
  }
  // Bounds each later read to 10 seconds, so a silent server cannot hang a test.
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

}  // namespace

int ConnectLoopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ConnectTo(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

int ConnectLoopback6(std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  return ConnectTo(AF_INET6, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// A close, an error and the receive timeout all end the loop, and the bytes gathered so far are
// returned in each case.
std::string ReadToEnd(int fd) {
  std::string bytes;
  char block[512];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
  return bytes;
}

// Expects the sending side of `fd` to be shut down already. TCP_FIN_WAIT1 means the FIN is not yet
// acknowledged; leaving that state shows that the far kernel has it. An open connection returns at
// once, and after 20000 turns of 100 microseconds, at least 2 seconds, it gives up silently.
void WaitUntilTheHangUpArrived(int fd) {
  for (int turn = 0; turn < 20000; ++turn) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_FIN_WAIT1) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace tandem::test
