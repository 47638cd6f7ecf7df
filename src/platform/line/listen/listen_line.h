// A line that answers callers
// (listen:ADDR:PORT[,telnet][,idle=SECONDS][,allow=NET/BITS]...): one caller
// at a time is the line. Without an allow list only loopback callers are
// taken; a caller outside it is closed at once. A caller who comes while
// another is linked is told the link is busy and closed; one who comes once
// the linked caller has hung up waits to be answered, even while what the
// last caller sent is still being read. With an idle time, a linked caller
// who sends no text for that long is hung up. Each caller taken, refused,
// turned away or hung up is a notice naming its address. Callers are taken
// without waiting, at most a few each time the line is served, so a burst of
// connections costs bounded work (and a bounded number of notices: the
// oldest are let go past a few hundred).
//
// The line is down until the first caller comes, and again when a caller
// hangs up; the next caller brings it back. A linked caller is watched
// with keepalive and a user timeout (liveness.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/byte_stream.h"
#include "platform/line/line_endpoint.h"
#include "platform/line/telnet/telnet_line.h"

namespace tandem::platform {

// An address and how many of its leading bits a caller must share with it.
struct Network {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};
  unsigned bits = 0;
  bool operator==(const Network&) const = default;
};

// Whether `address` (4 or 16 bytes of family `family`) lies in `network`.
bool InNetwork(const Network& network, int family, const std::uint8_t* address);

// What a second caller reads before being closed.
inline constexpr std::string_view kLinkBusyText = "The link is busy. Please call again later.\r\n";

class ListenLine : public LineEndpoint {
 public:
  ListenLine(std::string address, std::string port, bool telnet, std::vector<Network> allow,
             unsigned idleSeconds = 0)
      : address_(std::move(address)),
        port_(std::move(port)),
        telnet_(telnet),
        allow_(std::move(allow)),
        idleSeconds_(idleSeconds) {}
  ~ListenLine() override;
  ListenLine(const ListenLine&) = delete;
  ListenLine& operator=(const ListenLine&) = delete;

  // Listens; gives kAwaitingCaller, or -1 with the reason.
  int Open(std::string& reason) override;
  bool AnswersCallers() const override { return true; }
  Progress BeginReopen(int& fd) override { return ContinueReopen(fd); }
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  std::string OnTheWire(std::string_view text) const override {
    return telnet_ ? OnTelnetWire(text) : std::string(text);
  }
  void Close(int fd) override;
  bool TakeNotice(LineNotice& notice) override;
  // The listening socket: readable when a caller waits.
  int DownDescriptor() const override { return listener_; }
  void KeepWatch(const Liveness& liveness) override { liveness_ = liveness; }

  // Whether a caller at `address` (of `family`) may link.
  bool Allowed(int family, const std::uint8_t* address) const;
  // The line's name as written, an IPv6 address in brackets.
  std::string Name() const;

 private:
  // Takes the callers waiting, at most a few: gives the first allowed one
  // when `wanted`, and turns the others away.
  int Answer(bool wanted);
  void Notice(LineNotice::Kind kind, std::string text);
  // The layers of a caller's connection: telnet on the socket, or the socket.
  std::unique_ptr<ByteStream> StreamOf(int caller) const;

  std::string address_, port_;
  bool telnet_;
  std::vector<Network> allow_;
  unsigned idleSeconds_;
  std::unique_ptr<ByteStream> stream_;  // the linked caller's
  int listener_ = -1;
  Liveness liveness_;
  std::string caller_;           // the linked caller's address
  std::uint64_t lastHeard_ = 0;  // when the linked caller last sent text
  std::deque<LineNotice> notices_;
};

}  // namespace tandem::platform
