/*
 * Connects to a host by trying its addresses one after another, and carries bytes over the
 * resulting socket unchanged. Open looks the name up, fills addresses_ and waits on each address
 * in turn. BeginReopen and ContinueReopen walk the same list without waiting: next_ is their place
 * in it, pending_ the one attempt under way. A reopen before a successful lookup finds the list
 * empty and fails. Both routes ready a socket through Connected before giving it to the caller.
 */
#include "platform/line/tcp/tcp_line.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "platform/line/line_trace.h"
#include "platform/line/open_wait.h"

namespace tandem::platform {
namespace {

// How long the first open waits for one address to answer.
constexpr int kOpenTimeoutMs = 15000;

// Starts a connection; gives the socket, or -1 with errno set.
int StartConnect(const sockaddr_storage& address, socklen_t length, int family, bool& pending) {
  // Non-blocking, so that connect returns at once and the caller decides whether to wait.
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  pending = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  // A connect interrupted by a signal goes on in the background, so EINTR is treated as a
  // connection under way.
  if (errno == EINPROGRESS || errno == EINTR) {
    pending = true;
    return fd;
  }
  // close may change errno, and the caller reads the connect error from it.
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// The outcome of a finished connection attempt: 0, or the error.
int ConnectError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so the outcome can be asked for once per attempt.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

// A line sends one character at a time; each goes out at once. A silent far
// side is found within the bound.
void TcpLine::Connected(int fd) const {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  WatchSocket(fd, liveness_);
}

TcpLine::~TcpLine() { DropPending(); }

void TcpLine::DropPending() {
  if (pending_ >= 0) close(pending_);
  pending_ = -1;
}

int TcpLine::Open(std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); error != 0) {
    // Only EAI_SYSTEM puts the cause in errno; the other codes have their own texts.
    reason = error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(error);
    return -1;
  }
  // Emptied only after the lookup has succeeded: a failed one leaves the earlier addresses for a
  // reopen.
  addresses_.clear();
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Address address{};
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.family = entry->ai_family;
    addresses_.push_back(address);
  }
  freeaddrinfo(found);

  // The reason given if the list is empty; otherwise the last address's error replaces it.
  int error = ECONNREFUSED;
  // Each address gets its own 15000 ms, so three silent ones can hold the open for about 45
  // seconds.
  for (const Address& address : addresses_) {
    bool pending = false;
    int fd = StartConnect(address.address, address.length, address.family, pending);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (pending) {
      // The time is the address's own: a signal does not start it over, and
      // a requested end gives the open up at once.
      OpenWait wait = WaitWhileOpening(fd, POLLOUT, kOpenTimeoutMs);
      if (wait == OpenWait::kEndRequested) {
        close(fd);
        reason = kEndRequestedReason;
        return -1;
      }
      error = wait == OpenWait::kTimedOut ? ETIMEDOUT : ConnectError(fd);
      if (error != 0) {
        close(fd);
        continue;
      }
    }
    Connected(fd);
    return fd;
  }
  reason = std::strerror(error);
  return -1;
}

LineEndpoint::Progress TcpLine::BeginReopen(int& fd) {
  DropPending();
  next_ = 0;
  return TryNextAddress(fd);
}

LineEndpoint::Progress TcpLine::ContinueReopen(int& fd) {
  if (pending_ < 0) return Progress::kFailed;
  pollfd wait{pending_, POLLOUT, 0};
  // A timeout of 0 only looks: nothing ready, or a poll that fails, leaves the attempt pending for
  // a later call.
  if (poll(&wait, 1, 0) <= 0) return Progress::kPending;
  // The socket turns ready on failure as well as on success, so the error decides which it was.
  if (ConnectError(pending_) == 0) {
    fd = pending_;
    // The socket is now the caller's; left here, DropPending would close it under them.
    pending_ = -1;
    Connected(fd);
    return Progress::kOpen;
  }
  DropPending();
  return TryNextAddress(fd);
}

LineEndpoint::Progress TcpLine::TryNextAddress(int& fd) {
  while (next_ < addresses_.size()) {
    // The position moves on before the attempt, so an address that fails is not tried again in
    // this round.
    const Address& address = addresses_[next_++];
    bool pending = false;
    int socket = StartConnect(address.address, address.length, address.family, pending);
    if (socket < 0) continue;
    if (pending) {
      pending_ = socket;
      return Progress::kPending;
    }
    fd = socket;
    Connected(fd);
    return Progress::kOpen;
  }
  return Progress::kFailed;
}

ssize_t TcpLine::Write(int fd, const void* bytes, std::size_t count) {
  // MSG_NOSIGNAL makes a broken connection an EPIPE error instead of a SIGPIPE that would end the
  // process.
  ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
  TraceLine(TraceDirection::kOut, static_cast<const std::uint8_t*>(bytes), sent);
  return sent;
}

ssize_t TcpLine::Read(int fd, void* bytes, std::size_t count) {
  ssize_t got = recv(fd, bytes, count, 0);
  TraceLine(TraceDirection::kIn, static_cast<const std::uint8_t*>(bytes), got);
  return got;
}

}  // namespace tandem::platform
