// An IRC channel as a line (irc://NICK@HOST[:PORT]/CHANNEL[,KEY], or
// ircs:// over TLS, the server's certificate verified): the link registers,
// joins the channel, and the channel's talk is its text.
//
// Read gives text lines ended by CR, as a modem's far side sends them (see
// irc_session.h for their form); Write takes the link's bytes, and each
// line of them becomes one PRIVMSG (several when too long). The PRIVMSGs
// wait in a flood limiter, never the caller: the line's descriptor (an
// epoll set of the connection and a timer) wakes a wait when a held line
// may go, and every Read or Write sends what is due.
//
// The session speaks over the connection's layers: TLS for ircs://, over
// the TCP socket.
//
// Open connects and waits until the channel is joined (or refused, with the
// server's reason); getting a lost line back does the same without waiting.
// The server's words that are not channel talk are shown, never posted.
//
// Each line of the link said on the channel is followed by a PING of its
// own: a refusal (404) that comes before its answer refuses that line, and
// the answer with none before it means the line was passed on. What became
// of each line is told in order (TakeDelivery); a line sent on a connection
// that ended before its answer came is told lost.
// The connection is watched (liveness.h): a quiet server is sent PING, and
// one that says nothing by the silence bound is a hang-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/line/byte_stream.h"
#include "platform/line/irc/irc_flood.h"
#include "platform/line/irc/irc_session.h"
#include "platform/line/line_endpoint.h"
#include "platform/line/tcp/tcp_line.h"

namespace tandem::platform {

// How long registering and joining may take, once the connection's layers
// are up; and how long TLS may take to come up first (a server that is no
// TLS server and says nothing is given up on so).
inline constexpr std::uint64_t kIrcRegisterTimeoutMs = 30000;
inline constexpr std::uint64_t kTlsHandshakeTimeoutMs = 10000;
// What may wait unsent for the server (the answers to its PINGs, a line of
// the link); a server that reads none of it while it goes on is hung up on.
inline constexpr std::size_t kMostIrcUnsent = 256 * 1024;

// TLS for an ircs:// line: verified against the system's CA store, or only
// against the CA certificates of `caFile` when it is not empty.
struct IrcTls {
  std::string caFile;
};

class IrcLine : public LineEndpoint {
 public:
  IrcLine(std::string host, std::string port, IrcSettings settings, FloodRate rate, std::optional<IrcTls> tls = {});
  ~IrcLine() override;
  IrcLine(const IrcLine&) = delete;
  IrcLine& operator=(const IrcLine&) = delete;

  int Open(std::string& reason) override;
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  void Close(int fd) override;
  bool TakeShownLine(std::string& line) override;
  std::size_t QueuedLines() const override { return limiter_.Held(); }
  bool ConfirmsDelivery() const override { return true; }
  bool TakeDelivery(LineDelivery& delivery) override;
  void KeepWatch(const Liveness& liveness) override;
  bool TakeRefusal(std::string& reason) override;

 private:
  enum class Phase { kDown, kConnecting, kHandshaking, kRegistering, kUp };
  // A new session on a connected socket.
  void Begin(int socket);
  // Carries registration on; kOpen once the channel is joined.
  Progress Register(std::string& reason);
  // Reads what the server sent and answers it; false when the connection
  // or the session has ended (the reason in `reason`).
  bool Serve(std::string& reason);
  // Sends what waits and what the limiter lets go; false on a broken
  // connection.
  bool Flush();
  void ArmWake();
  void TakeShown();
  // Settles the lines sent by what the server answered about them.
  void TakeTalkAnswers();
  void Drop();

  TcpLine tcp_;
  std::string host_;
  std::optional<IrcTls> tlsSettings_;
  std::unique_ptr<ByteStream> stream_;  // the connection: the socket, or TLS on it
  IrcSettings settings_;
  FloodLimiter limiter_;
  std::unique_ptr<IrcSession> session_;
  Phase phase_ = Phase::kDown;
  int socket_ = -1;
  int wake_ = -1;   // epoll set: the socket and the timer
  int timer_ = -1;  // a timerfd
  bool wakeOnWrite_ = false;
  bool handshakeWantsWrite_ = false;
  std::uint64_t deadline_ = 0;
  std::string received_;  // server bytes before their line end
  std::string out_;       // bytes for the server not yet taken
  std::string unsent_;    // why out_ was given up, once it grew too long
  std::string partial_;   // the link's bytes before their line end
  std::string text_;      // text for Read
  std::deque<std::string> shown_;
  // A line of the link said on the channel whose fate is not yet known.
  struct Said {
    std::string line;   // the link's bytes, without the line end
    std::string token;  // of the PING that follows its last piece
    bool written = false;  // the PING has gone to the server
    bool refused = false;
    std::string reason;
  };
  std::deque<Said> said_;
  std::uint64_t nextToken_ = 1;
  std::deque<LineDelivery> deliveries_;
  Liveness liveness_;
  std::string refusal_;  // why the server told the link to stay away
};

}  // namespace tandem::platform
