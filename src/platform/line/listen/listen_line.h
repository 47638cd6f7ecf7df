// A line that answers callers
// (listen:ADDR:PORT[,telnet][,idle=SECONDS][,allow=NET/BITS]...): one caller
// at a time is the line. Without an allow list only loopback callers are
// taken; a caller outside it is closed at once. A caller who comes while
// another is linked is told the link is busy and closed. With an idle time,
// a linked caller who sends no text for that long is hung up. Each caller
// taken, refused, turned away or hung up is a notice naming its address.
// Callers are taken without waiting, at most a few each time the line is
// served, so a burst of connections costs bounded work (and a bounded
// number of notices: the oldest are let go past a few hundred).
//
// The line is down until the first caller comes, and again when a caller
// hangs up; the next caller brings it back.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/line_endpoint.h"
#include "platform/line/line_name.h"
#include "platform/line/telnet/telnet_line.h"

namespace tandem::platform {

// What a second caller reads before being closed.
inline constexpr std::string_view kLinkBusyText = "The link is busy. Please call again later.\r\n";

class ListenLine : public LineEndpoint {
 public:
  ListenLine(std::string address, std::string port, bool telnet, std::vector<Network> allow,
             unsigned idleSeconds = 0)
      : address_(std::move(address)), port_(std::move(port)), allow_(std::move(allow)), idleSeconds_(idleSeconds) {
    if (telnet) stream_.emplace();
  }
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
  void Close(int fd) override;
  bool TakeNotice(LineNotice& notice) override;

  // Whether a caller at `address` (of `family`) may link.
  bool Allowed(int family, const std::uint8_t* address) const;
  // The line's name as written, an IPv6 address in brackets.
  std::string Name() const;

 private:
  // Takes the callers waiting, at most a few: gives the first allowed one
  // when `wanted`, and turns the others away.
  int Answer(bool wanted);
  void Notice(LineNotice::Kind kind, std::string text);

  std::string address_, port_;
  std::vector<Network> allow_;
  unsigned idleSeconds_;
  std::optional<TelnetStream> stream_;
  int listener_ = -1;
  std::string caller_;          // the linked caller's address
  std::uint64_t lastHeard_ = 0;  // when the linked caller last sent text
  std::deque<LineNotice> notices_;
};

}  // namespace tandem::platform
