// The telnet protocol of one connection (RFC 854/855), kept apart from the
// socket: bytes received become text and answers, text to send becomes
// bytes. Option handling is libtelnet's; what we offer is a table.
//
// BINARY is asked for both ways, so 8-bit text passes unchanged; SGA is
// accepted; NAWS answers 80 x 25 and TTYPE "ANSI"; every other option is
// refused once. IAC in our text goes out doubled, and IAC never reaches the
// text, nor does a subnegotiation, however long. While the peer does not
// send in BINARY, CR NUL and CR LF arrive as CR; while the peer has not
// agreed to our sending in BINARY, our CR (the link's line end) goes out as
// CR LF, the telnet newline (RFC 854), and bare only in BINARY.
//
// With the COM-PORT-OPTION (RFC 2217), the far port's speed and framing are
// set once the server agrees, and a carrier that was up and drops, as the
// server's modem-state notices tell, is a hang-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_name_parts.h"

struct telnet_t;
union telnet_event_t;

namespace tandem::platform {

// What the COM-PORT-OPTION sets on the far port; nothing given, nothing set.
struct ComPortSettings {
  unsigned baud = 0;
  std::optional<Framing> framing;
};

// Text without line ends as it goes on the wire in a session: IAC doubled.
std::string OnTelnetWire(std::string_view text);

class TelnetSession {
 public:
  // A plain telnet session, or one with the COM-PORT-OPTION.
  explicit TelnetSession(std::optional<ComPortSettings> comPort = std::nullopt);
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // The negotiations we open with, into Output().
  void Start();
  // Received bytes: their text is appended to `text` (never longer than
  // the bytes), answers go to Output().
  void Receive(const std::uint8_t* bytes, std::size_t count, std::string& text);
  // Our text, encoded into Output().
  void Send(const std::uint8_t* bytes, std::size_t count);
  // Bytes waiting to go on the wire; the caller takes what it sent.
  std::string& Output() { return output_; }
  // Whether the far port's carrier dropped, or the protocol broke down.
  bool HungUp() const { return hungUp_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(telnet_event_t& event);
  void Text(const char* bytes, std::size_t count);
  void ComPortNotice(const char* bytes, std::size_t count);
  void SetFarPort();

  telnet_t* telnet_;
  std::optional<ComPortSettings> comPort_;
  std::string output_;
  std::string* text_ = nullptr;  // where Receive puts text
  bool peerBinary_ = false;
  bool ourBinary_ = false;  // the peer agreed that we send in BINARY
  bool crEnded_ = false;    // our last text ended in a CR sent as CR LF
  bool afterCr_ = false;  // the last text byte was CR (non-binary peer)
  bool inLongSubnegotiation_ = false;  // past libtelnet's buffer, before IAC SE
  bool carrierSeen_ = false;
  bool hungUp_ = false;
};

}  // namespace tandem::platform
