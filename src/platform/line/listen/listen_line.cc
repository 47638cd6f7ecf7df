#include "platform/line/listen/listen_line.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/line/tcp/socket_stream.h"
#include "platform/system/clock.h"

namespace tandem::platform {
namespace {

// Callers taken each time the line is served.
constexpr int kCallersPerTurn = 8;
constexpr int kBacklog = 8;
// Notices kept until the link takes them; a flood of callers lets the
// oldest go.
constexpr std::size_t kMostNotices = 256;

// Loopback: 127.0.0.0/8 and ::1.
const Network kLoopback[] = {
    {AF_INET, {127}, 8},
    {AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},
};

// An IPv4 caller on an IPv6 socket comes as ::ffff:a.b.c.d.
constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(int family, const std::uint8_t* address) {
  return family == AF_INET6 && std::memcmp(address, kMapped, sizeof kMapped) == 0;
}

// A caller's address as a log watcher matches it: IPv4 (mapped ones too)
// plain, IPv6 in brackets.
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    return text;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  if (IsMapped(AF_INET6, bytes)) {
    inet_ntop(AF_INET, bytes + sizeof kMapped, text, sizeof text);
    return text;
  }
  inet_ntop(AF_INET6, bytes, text, sizeof text);
  return "[" + std::string(text) + "]";
}

// Whether the caller on `fd` has hung up (or its connection failed), though
// what it sent may still wait to be read.
bool HungUp(int fd) {
  pollfd caller{fd, POLLRDHUP, 0};
  return poll(&caller, 1, 0) > 0 && (caller.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

bool InNetwork(const Network& network, int family, const std::uint8_t* address) {
  if (family != network.family) return false;
  unsigned whole = network.bits / 8, rest = network.bits % 8;
  if (!std::equal(address, address + whole, network.bytes.begin())) return false;
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (network.bytes[whole] & mask);
}

ListenLine::~ListenLine() {
  if (listener_ >= 0) close(listener_);
}

int ListenLine::Open(std::string& reason) {
  std::uint8_t bytes[16];
  int family = inet_pton(AF_INET, address_.c_str(), bytes) == 1 ? AF_INET : AF_INET6;
  sockaddr_storage address{};
  socklen_t length;
  std::uint16_t port = static_cast<std::uint16_t>(std::stoi(port_));
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, bytes, 4);
    length = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    inet_pton(AF_INET6, address_.c_str(), &in6.sin6_addr);
    length = sizeof in6;
  }
  listener_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1, off = 0;
  // [::] takes IPv4 callers too, whatever the system's default.
  if (listener_ >= 0 && family == AF_INET6) setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, kBacklog) != 0) {
    reason = std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return -1;
  }
  return kAwaitingCaller;
}

bool ListenLine::Allowed(int family, const std::uint8_t* address) const {
  const std::vector<Network> loopback(std::begin(kLoopback), std::end(kLoopback));
  // A mapped IPv4 caller matches IPv4 entries by its IPv4 address and IPv6
  // entries (::ffff:0:0/96, ::/0) as it came.
  const bool mapped = IsMapped(family, address);
  for (const Network& network : allow_.empty() ? loopback : allow_) {
    if (InNetwork(network, family, address)) return true;
    if (mapped && InNetwork(network, AF_INET, address + sizeof kMapped)) return true;
  }
  return false;
}

std::string ListenLine::Name() const {
  const bool v6 = address_.find(':') != std::string::npos;
  return "listen:" + (v6 ? "[" + address_ + "]" : address_) + ":" + port_;
}

int ListenLine::Answer(bool wanted) {
  for (int turn = 0; turn < kCallersPerTurn; ++turn) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int caller = accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (caller < 0) return -1;
    const std::uint8_t* bytes =
        address.ss_family == AF_INET
            ? reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
            : reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    const std::string who = AddressText(address);
    if (!Allowed(address.ss_family, bytes)) {
      Notice(LineNotice::Kind::kRefused, "Caller " + who + " refused: not allowed on port " + port_ + ".");
      close(caller);
      continue;
    }
    if (wanted) {
      WatchSocket(caller, liveness_);
      stream_ = StreamOf(caller);
      caller_ = who;
      lastHeard_ = TheClock().Milliseconds();
      Notice(LineNotice::Kind::kCaller, "Caller " + who + " linked on port " + port_ + ".");
      return caller;
    }
    send(caller, kLinkBusyText.data(), kLinkBusyText.size(), MSG_NOSIGNAL);
    close(caller);
    Notice(LineNotice::Kind::kBusy, "Caller " + who + " turned away: the link is busy.");
  }
  return -1;
}

std::unique_ptr<ByteStream> ListenLine::StreamOf(int caller) const {
  std::unique_ptr<ByteStream> socket = std::make_unique<SocketStream>(caller);
  if (telnet_) return std::make_unique<TelnetStream>(std::move(socket));
  return socket;
}

LineEndpoint::Progress ListenLine::ContinueReopen(int& fd) {
  fd = Answer(true);
  return fd >= 0 ? Progress::kOpen : Progress::kPending;
}

ssize_t ListenLine::Write(int, const void* bytes, std::size_t count) { return stream_->Write(bytes, count); }

ssize_t ListenLine::Read(int fd, void* bytes, std::size_t count) {
  // While a caller is linked, others are turned away; once it has hung up
  // the next one is kept for when its line is read to the end.
  if (!HungUp(fd)) Answer(false);
  ssize_t got = stream_->Read(bytes, count);
  if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !stream_->Failure().empty()) {
    // A caller the telnet layer gave up on (one that never reads its answers).
    const int error = errno;
    Notice(LineNotice::Kind::kHungUp,
           "Caller " + caller_ + " cut off: " + std::string(stream_->Name()) + ": " + stream_->Failure() + ".");
    errno = error;
    return got;
  }
  if (idleSeconds_ == 0) return got;
  const std::uint64_t now = TheClock().Milliseconds();
  if (got > 0) {
    lastHeard_ = now;
  } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && now - lastHeard_ >= idleSeconds_ * 1000ULL) {
    // Silent too long: the line ends as if the caller had hung up.
    Notice(LineNotice::Kind::kHungUp,
           "Caller " + caller_ + " hung up: nothing said for " + std::to_string(idleSeconds_) + " s.");
    return 0;
  }
  return got;
}

bool ListenLine::TakeNotice(LineNotice& notice) {
  if (notices_.empty()) return false;
  notice = std::move(notices_.front());
  notices_.pop_front();
  return true;
}

void ListenLine::Notice(LineNotice::Kind kind, std::string text) {
  if (notices_.size() == kMostNotices) notices_.pop_front();
  notices_.push_back({kind, std::move(text)});
}

void ListenLine::Close(int fd) {
  close(fd);
  stream_.reset();
}

}  // namespace tandem::platform
