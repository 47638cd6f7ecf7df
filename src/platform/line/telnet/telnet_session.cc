/*
 * Translates between text and the telnet protocol for one connection, without touching a socket.
 * Start, Receive and Send call into libtelnet, which calls back through OnEvent into Handle before
 * they return. There, bytes to send are appended to output_, received text goes through Text into
 * the caller's string, and option changes set the flags that steer line-end handling both ways.
 * With COM port settings, the peer's agreement triggers SetFarPort, and later notices can end the
 * session through hungUp_, which is never reset.
 */
#include "platform/line/telnet/telnet_session.h"

#include <libtelnet.h>

#include <string>
#include <string_view>

namespace tandem::platform {
namespace {

constexpr unsigned char kComPortOption = 44;
// The carrier's bit, both in the mask sent to the server and in the state it reports.
constexpr unsigned char kModemStateCarrier = 0x80;
// Client-to-server commands of the COM-PORT-OPTION; the server's notices
// are the same numbers plus 100.
enum ComPortCommand : unsigned char {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetModemStateMask = 11,
  kNotifyModemState = 7,
};
// For example, the modem-state notice, 7, arrives as 107.
constexpr unsigned char kServerReply = 100;

// What we do (us) and what we let the peer do (him); the rest is refused.
constexpr telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
// The plain table plus the COM port option. The entry with -1 ends the list for libtelnet and must
// stay last.
constexpr telnet_telopt_t kComPortOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// Width and height as two bytes each, high byte first: 0, 80 is 80 columns and 0, 25 is 25 rows.
constexpr char kWindowSize[] = {0, 80, 0, 25};
constexpr const char* kTerminalType = "ANSI";

// Debian's libtelnet gives this warning a code outside its own enum, which
// may not even be read as one: its text tells it apart.
bool IsSubnegotiationOverflow(const telnet_event_t::error_t& error) {
  return error.msg != nullptr && std::string_view(error.msg).find("buffer size limit") != std::string_view::npos;
}

}  // namespace

// A byte 255 would start a command, so it is written twice: the three bytes 65, 255, 66 become 65,
// 255, 255, 66.
std::string OnTelnetWire(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    if (static_cast<unsigned char>(c) == TELNET_IAC) bytes += c;
  }
  return bytes;
}

// libtelnet keeps `this` for its callbacks, so the object must stay at one address; that is why it
// cannot be copied.
TelnetSession::TelnetSession(std::optional<ComPortSettings> comPort)
    : telnet_(telnet_init(comPort ? kComPortOptions : kTelnetOptions, OnEvent, 0, this)), comPort_(comPort) {}

TelnetSession::~TelnetSession() { telnet_free(telnet_); }

void TelnetSession::Start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  if (comPort_) telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
}

void TelnetSession::Receive(const std::uint8_t* bytes, std::size_t count, std::string& text) {
  // Text is accepted only while this is set. It is cleared afterwards because the caller's string
  // may not outlive the call.
  text_ = &text;
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
  text_ = nullptr;
}

void TelnetSession::Send(const std::uint8_t* bytes, std::size_t count) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // Once the peer has agreed to BINARY, line ends pass unchanged; telnet_send still doubles IAC.
  if (ourBinary_) {
    telnet_send(telnet_, text, count);
    return;
  }
  // Outside BINARY a CR stands only before LF or NUL: a lone one becomes CR
  // LF, and the LF of a CR LF split between two sends is not sent twice.
  std::string nvt;
  nvt.reserve(count + count / 8);
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    // If one send ends in CR, it has already gone out as CR LF, so an LF that opens the next send
    // is the same line end and is skipped.
    if (i == 0 && crEnded_ && c == '\n') continue;
    nvt.push_back(c);
    // "a\rb" goes out as "a\r\nb", while "a\r\nb" stays as it is. A CR at the very end counts as a
    // lone one, since the next byte is not known yet.
    if (c == '\r' && (i + 1 == count || (text[i + 1] != '\n' && text[i + 1] != '\0'))) nvt.push_back('\n');
  }
  // An empty send leaves the flag alone, so it does not separate a CR from its LF.
  if (count > 0) crEnded_ = text[count - 1] == '\r';
  telnet_send(telnet_, nvt.data(), nvt.size());
}

void TelnetSession::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetSession*>(self)->Handle(*event);
}

void TelnetSession::Handle(telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      Text(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      // Nothing is sent from here: the bytes wait until the owner of the session takes them from
      // Output().
      output_.append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WILL:
      // The WILL and WONT events tell how the peer sends and steer Text; DO and DONT tell how we
      // may send and steer Send.
      if (event.neg.telopt == TELNET_TELOPT_BINARY) peerBinary_ = true;
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) peerBinary_ = false;
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) ourBinary_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS)
        telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, kWindowSize, sizeof kWindowSize);
      // The settings can go out only now, because the server has just agreed to the option.
      if (event.neg.telopt == kComPortOption && comPort_) SetFarPort();
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) ourBinary_ = false;
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, kTerminalType);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == kComPortOption) ComPortNotice(event.sub.buffer, event.sub.size);
      break;
    case TELNET_EV_WARNING:
      // A subnegotiation longer than libtelnet's buffer: it goes back to
      // reading text, so the rest of the subnegotiation is dropped here up
      // to its IAC SE.
      if (IsSubnegotiationOverflow(event.error)) inLongSubnegotiation_ = true;
      break;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_SE) inLongSubnegotiation_ = false;
      break;
    case TELNET_EV_ERROR:
      hungUp_ = true;
      break;
    default:
      break;
  }
}

void TelnetSession::Text(const char* bytes, std::size_t count) {
  if (text_ == nullptr || inLongSubnegotiation_) return;
  for (std::size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    // Skips the second half of a line end: "a\r\n" gives "a\r". afterCr_ lasts from one call to
    // the next, so a pair split between two reads is handled too. Only one byte is dropped, so a
    // second LF is kept.
    if (!peerBinary_ && afterCr_ && (c == '\0' || c == '\n')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = !peerBinary_ && c == '\r';
    text_->push_back(c);
  }
}

void TelnetSession::SetFarPort() {
  auto command = [&](unsigned char code, std::initializer_list<unsigned char> value) {
    std::string bytes(1, static_cast<char>(code));
    for (unsigned char v : value) bytes.push_back(static_cast<char>(v));
    telnet_subnegotiation(telnet_, kComPortOption, bytes.data(), bytes.size());
  };
  if (comPort_->baud != 0) {
    unsigned baud = comPort_->baud;
    // The speed goes as four bytes, high byte first: 9600 is 0x2580 and becomes 0, 0, 37, 128.
    command(kSetBaudRate, {static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
                           static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)});
  }
  if (const std::optional<Framing>& framing = comPort_->framing) {
    command(kSetDataSize, {framing->dataBits});
    command(kSetParity, {framing->parityCode});
    command(kSetStopSize, {framing->stopCode});
  }
  // Sent even without a speed or framing, since the hang-up detection in ComPortNotice depends on
  // these notices.
  command(kSetModemStateMask, {kModemStateCarrier});
}

void TelnetSession::ComPortNotice(const char* bytes, std::size_t count) {
  // Needs the command byte, 107, and the state byte after it; the server's other replies are
  // ignored.
  if (count < 2 || static_cast<unsigned char>(bytes[0]) != kNotifyModemState + kServerReply) return;
  bool carrier = (static_cast<unsigned char>(bytes[1]) & kModemStateCarrier) != 0;
  if (carrier) carrierSeen_ = true;
  // A carrier that is down from the start is no hang-up, as the modem may not have connected yet;
  // only a drop after it was seen up ends the session.
  if (!carrier && carrierSeen_) hungUp_ = true;
}

}  // namespace tandem::platform
