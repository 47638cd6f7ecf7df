/*
 * Runs raw TCP endpoints on loopback whose conduct a test supplies as a callback: one side
 * listens, the other calls. Each owner has a single thread that takes one connection at a time,
 * wraps its non-blocking descriptor in a Connection, runs the callback on it and closes it when
 * the callback returns. The Connection refers to the owner's atomic stop flag and byte counter, so
 * the test's thread can read the count and end the work while the callback runs. Socket waits last
 * at most kStopLookMs before the flag is looked at again, which lets the destructors join soon,
 * provided the callback returns once stopped.
 */
#include "support/hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tandem::test {
namespace {

// How often a wait looks whether the peer was stopped.
constexpr int kStopLookMs = 50;

}  // namespace

// The thread starts last, after the port is known and listening has succeeded, so Serve() finds
// every member ready and a failed set-up throws with no thread to join.
HostilePeer::HostilePeer(Behaviour behaviour, int receiveBuffer) : behaviour_(std::move(behaviour)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before listening, so that every accepted connection has it.
  if (receiveBuffer > 0) setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0)
    throw std::runtime_error("cannot listen on the loopback interface");
  // The bind asked for port 0, so the port the kernel picked has to be read back.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The order matters: the flag lets Serve() leave its loop, and the listener is closed only after
// the join because the thread polls it until then.
HostilePeer::~HostilePeer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

void HostilePeer::Serve() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    if (poll(&wait, 1, kStopLookMs) <= 0) continue;
    // Connection relies on a non-blocking descriptor: a blocking send or recv could wait without
    // end and never see the stop flag.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections_;
    Connection connection(fd, stop_, written_);
    behaviour_(connection);
    close(fd);
  }
}

// The constructor returns before any call is made. A line that is not listening yet is no error,
// since Call() keeps trying.
HostileCaller::HostileCaller(std::uint16_t port, HostilePeer::Behaviour behaviour, int receiveBuffer)
    : port_(port), behaviour_(std::move(behaviour)), receiveBuffer_(receiveBuffer) {
  thread_ = std::thread([this] { Call(); });
}

HostileCaller::~HostileCaller() {
  stop_ = true;
  thread_.join();
}

void HostileCaller::Call() {
  while (!stop_) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, so that the window offered is small from the start.
    if (receiveBuffer_ > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Each attempt uses a fresh socket, and the pause keeps a refused port from being called in a
    // busy loop.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
      continue;
    }
    // The connect itself runs blocking, so its result is final; only then does the descriptor
    // become non-blocking, as Connection needs.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ++connections_;
    HostilePeer::Connection connection(fd, stop_, written_);
    behaviour_(connection);
    close(fd);
  }
}

// A send may take only part: of 10 bytes with 4 taken, the view shrinks to the last 6 and written_
// grows by 4, so the counter is right even when the write is given up midway.
bool HostilePeer::Connection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stop_) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which would end the whole test process.
    ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      written_ += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd room{fd_, POLLOUT, 0};
    poll(&room, 1, kStopLookMs);
    if ((room.revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

// Buffered lines are looked for before the stop flag and the deadline, so a complete line already
// received is still given out after either. With "PING x\r\nNI" buffered, the call returns "PING
// x" and keeps "NI" for the next one.
std::optional<std::string> HostilePeer::Connection::ReadLine(int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (stop_ || std::chrono::steady_clock::now() >= until) return std::nullopt;
    char bytes[4096];
    ssize_t got = recv(fd_, bytes, sizeof bytes, 0);
    if (got > 0) {
      buffer_.append(bytes, static_cast<std::size_t>(got));
      continue;
    }
    // Zero means the far side closed, and errno counts only for a negative result. An unfinished
    // line stays in the buffer and is not returned.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return std::nullopt;
    pollfd wait{fd_, POLLIN, 0};
    poll(&wait, 1, kStopLookMs);
  }
}

// The timeout applies to each line anew, so a far side that keeps talking can hold this longer
// than timeoutMs. Lines that do not match are consumed.
bool HostilePeer::Connection::ReadLineStartingWith(std::string_view prefix, int timeoutMs) {
  while (std::optional<std::string> line = ReadLine(timeoutMs))
    if (line->starts_with(prefix)) return true;
  return false;
}

void HostilePeer::Connection::DrainUntilClosed() {
  while (!stop_) {
    char bytes[4096];
    ssize_t got = recv(fd_, bytes, sizeof bytes, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    if (got > 0) continue;
    pollfd wait{fd_, POLLIN, 0};
    poll(&wait, 1, kStopLookMs);
  }
}

bool HostilePeer::Connection::Sleep(int ms) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !stop_;
}

// The steps follow the order of an IRC registration; a NICK sent ahead of USER is skipped by the
// prefix search.
bool WelcomeAndJoin(HostilePeer::Connection& peer, const std::string& nick, const std::string& channel) {
  if (!peer.ReadLineStartingWith("USER ")) return false;
  if (!peer.Write(":hostile.test 001 " + nick + " :Welcome\r\n")) return false;
  if (!peer.ReadLineStartingWith("JOIN " + channel)) return false;
  return peer.Write(":" + nick + "!tandem@127.0.0.1 JOIN " + channel + "\r\n");
}

}  // namespace tandem::test
