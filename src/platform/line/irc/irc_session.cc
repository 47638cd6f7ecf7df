#include "platform/line/irc/irc_session.h"

#include <algorithm>
#include <cstring>

#include <strings.h>

#include "platform/line/irc/irc_text.h"

namespace tandem::platform {
namespace {

constexpr char kCtcp = 0x01;
constexpr std::string_view kAction = "ACTION ";
// A line ending in this is taken for a link's own line by the relay loop.
constexpr char kOpenMarker = '[';
constexpr char kCloseMarker = ']';
// Put after a channel line that would end in the close marker, so that it
// is posted: a no-break space in code page 437.
constexpr char kTrailingBlank = static_cast<char>(0xFF);
// SASL sends its answer in pieces of this size.
constexpr std::size_t kSaslChunk = 400;
// Until the server has shown the link's own prefix, room is left for the
// longest user and host names common servers give.
constexpr std::size_t kUserRoom = 11, kHostRoom = 63;

// The remote commands, disarmed in another link's line.
constexpr std::string_view kCommandTexts[] = {"(GAB:WHO)", "(GAB:VER)"};

char Fold(char c) {
  // The rfc1459 case mapping: []\~ are the upper case of {}|^.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case '~': return '^';
    default: return c;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The command texts of the line made harmless: their colon becomes a blank.
void Disarm(std::string& line) {
  for (std::string_view command : kCommandTexts) {
    for (std::size_t at = 0; at + command.size() <= line.size(); ++at) {
      if (strncasecmp(line.data() + at, command.data(), command.size()) == 0) line[at + 4] = ' ';
    }
  }
}

// Channel text as code page 437 without formatting.
std::string GabText(std::string_view text) { return Trimmed(Utf8ToCp437(RemoveIrcFormatting(text))); }

bool Framed(std::string_view line) { return line.size() >= 2 && line.front() == kOpenMarker && line.back() == kCloseMarker; }

// Numerics of registration and joining that end the session; some ask the
// link to stay away for a while.
struct Refusal {
  std::string_view numeric;
  std::string_view what;
  bool stayAway = false;
};
constexpr Refusal kRefusals[] = {
    {"432", "the server refuses the nick"},  {"464", "the server refuses the password"},
    {"465", "the link is banned from the server", true}, {"403", "no such channel"},
    {"405", "too many channels"},           {"471", "the channel is full"},
    {"473", "the channel is invite-only"},  {"474", "the link is banned from the channel"},
    {"475", "the channel key is wrong"},    {"477", "the channel needs a registered nick"},
    {"904", "SASL authentication failed"},  {"905", "SASL authentication failed"},
    {"906", "SASL authentication was aborted"},
};

// Words of an ERROR naming a ban or a throttle, in the forms common servers
// use ("Banned", "K-Lined", "Throttled", "Reconnecting too fast", "Too many
// connections from your IP"): each begins a word, and a whole one only
// where it must be.
struct StayAwayWord {
  std::string_view text;
  bool whole;
};
constexpr StayAwayWord kStayAwayWords[] = {
    {"ban", true},      {"banned", true},  {"k-line", false}, {"g-line", false},  {"z-line", false},
    {"d-line", false},  {"kline", false},  {"gline", false},  {"zline", false},   {"dline", false},
    {"akill", false},   {"throttl", false}, {"too fast", true}, {"too many connections", true},
    {"too many host connections", true}, {"too many user connections", true},
};

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
constexpr std::string_view kNickInUse[] = {"433", "436", "437"};
// A line to the channel the server did not pass on (moderated, banned).
constexpr std::string_view kCannotSendToChannel = "404";
constexpr std::string_view kIsOn = "303";  // RPL_ISON

// Names and words of the server may hold control codes; a line for GAB or
// the output window holds none.
std::string WithoutControlCodes(std::string line) {
  std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return line;
}

// Room for text after `head` in a GAB line, one byte kept for the blank a
// line ending in the close marker gets.
std::size_t RoomAfter(std::string_view head) {
  constexpr std::size_t kMost = kGabLineLimit - 1;
  return head.size() + 16 < kMost ? kMost - head.size() : 16;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

bool NamesBanOrThrottle(std::string_view words) {
  for (const StayAwayWord& word : kStayAwayWords) {
    const std::size_t n = word.text.size();
    for (std::size_t at = 0; at + n <= words.size(); ++at) {
      if (at > 0 && IsLetterOrDigit(words[at - 1])) continue;
      if (word.whole && at + n < words.size() && IsLetterOrDigit(words[at + n])) continue;
      if (strncasecmp(words.data() + at, word.text.data(), n) == 0) return true;
    }
  }
  return false;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

bool IsIrcNick(std::string_view nick) {
  constexpr std::string_view kSpecial = "[]\\`_^{|}";
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (nick.empty() || nick.size() > 30) return false;
  if (!letter(nick[0]) && kSpecial.find(nick[0]) == std::string_view::npos) return false;
  return std::all_of(nick.begin(), nick.end(), [&](char c) {
    return letter(c) || digit(c) || c == '-' || kSpecial.find(c) != std::string_view::npos;
  });
}

IrcSession::IrcSession(IrcSettings settings) : settings_(std::move(settings)), nick_(settings_.nick) {}

IrcSession::~IrcSession() {
  // The password leaves no copy in freed memory.
  explicit_bzero(settings_.password.data(), settings_.password.size());
}

void IrcSession::Send(std::string_view command, const std::vector<std::string>& params) {
  if (std::optional<std::string> line = FormatIrcMessage(command, params)) output_ += *line;
}

void IrcSession::Start() {
  if (!settings_.password.empty()) {
    // The server's capabilities decide between SASL and PASS.
    Send("CAP", {"LS", "302"});
    return;
  }
  Register();
}

void IrcSession::Register() {
  Send("NICK", {nick_});
  Send("USER", {settings_.user, "0", "*", settings_.realName});
}

void IrcSession::Close(std::string reason, bool stayAway) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  closeReason_ = std::move(reason);
  stayAway_ = stayAway;
}

void IrcSession::Show(std::string line) { shown_.push_back(WithoutControlCodes(std::move(line))); }

void IrcSession::Post(std::string line) {
  line = WithoutControlCodes(std::move(line));
  // A notice with a long name or reason comes in several lines too.
  for (std::string& piece : SplitText(line, kGabLineLimit - 1, false)) {
    if (!piece.empty() && piece.back() == kCloseMarker) piece += kTrailingBlank;
    text_.push_back(std::move(piece));
  }
}

void IrcSession::Join() {
  state_ = State::kJoining;
  if (settings_.key.empty())
    Send("JOIN", {settings_.channel});
  else
    Send("JOIN", {settings_.channel, settings_.key});
}

bool IrcSession::IsUs(std::string_view nick) const { return SameName(nick, nick_); }
bool IrcSession::IsOurChannel(std::string_view channel) const { return SameName(channel, settings_.channel); }

void IrcSession::OnCap(const IrcMessage& m) {
  std::string_view sub = m.Param(1);
  if (sub == "LS") {
    // "CAP * LS * :caps" is continued; the last part has no '*'.
    bool more = m.params.size() >= 4 && m.Param(2) == "*";
    capsOffered_ += " " + m.params.back();
    if (more) return;
    bool sasl = false;
    std::string_view caps = capsOffered_;
    while (!caps.empty()) {
      std::size_t blank = caps.find(' ');
      std::string_view cap = caps.substr(0, blank);
      if (cap == "sasl" || cap.substr(0, 5) == "sasl=") {
        // sasl=MECHANISMS, when listed, must name PLAIN.
        sasl = cap == "sasl" || (std::string(",") + std::string(cap.substr(5)) + ",").find(",PLAIN,") != std::string::npos;
      }
      caps = blank == std::string_view::npos ? std::string_view() : caps.substr(blank + 1);
    }
    if (sasl) {
      saslAsked_ = true;
      Send("CAP", {"REQ", "sasl"});
      Register();
      return;
    }
    Send("PASS", {settings_.password});
    Register();
    Send("CAP", {"END"});
    return;
  }
  if (sub == "ACK" && saslAsked_) {
    Send("AUTHENTICATE", {"PLAIN"});
    return;
  }
  if (sub == "NAK" && saslAsked_) {
    // No SASL after all: the server password is all there is to give.
    saslAsked_ = false;
    Close("the server does not take SASL");
  }
}

namespace {

// The SASL PLAIN answer in the pieces AUTHENTICATE carries.
std::vector<std::string> SaslPieces(const IrcSettings& settings) {
  std::string plain = settings.nick + '\0' + settings.nick + '\0' + settings.password;
  std::string answer = Base64(plain);
  explicit_bzero(plain.data(), plain.size());
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < answer.size(); at += kSaslChunk) pieces.push_back(answer.substr(at, kSaslChunk));
  explicit_bzero(answer.data(), answer.size());
  return pieces;
}

}  // namespace

std::vector<std::string> IrcSecrets(const IrcSettings& settings) {
  if (settings.password.empty()) return {};
  std::vector<std::string> secrets = SaslPieces(settings);
  secrets.push_back(settings.password);
  return secrets;
}

void IrcSession::OnAuthenticate(const IrcMessage& m) {
  if (m.Param(0) != "+" || !saslAsked_) return;
  std::vector<std::string> pieces = SaslPieces(settings_);
  for (std::string& piece : pieces) {
    Send("AUTHENTICATE", {piece});
    // A last piece of a whole chunk is followed by an empty one.
    if (&piece == &pieces.back() && piece.size() == kSaslChunk) Send("AUTHENTICATE", {"+"});
    explicit_bzero(piece.data(), piece.size());
  }
}

void IrcSession::OnNickInUse() {
  ++nickTries_;
  nick_ = nickTries_ == 1 ? settings_.nick + "_" : settings_.nick + std::to_string(nickTries_ - 1);
  Send("NICK", {nick_});
}

void IrcSession::OnChannelText(std::string_view nick, std::string_view text) {
  if (!text.empty() && text.front() == kCtcp) {
    text.remove_prefix(1);
    if (!text.empty() && text.back() == kCtcp) text.remove_suffix(1);
    if (text.substr(0, kAction.size()) != kAction) return;  // other CTCP asks nothing of GAB
    std::string action = GabText(text.substr(kAction.size()));
    std::string head = "* " + GabText(nick) + " ";
    for (std::string& piece : SplitText(action, RoomAfter(head), false)) Post(head + piece);
    return;
  }
  std::string line = GabText(text);
  if (line.empty()) return;
  bool fromALink = Framed(line);
  if (fromALink) {
    // Another link's sentence: posted once here, and never answered.
    line = Trimmed(std::string_view(line).substr(1, line.size() - 2));
    Disarm(line);
    if (line.empty()) return;
  }
  std::string head = "<" + GabText(nick) + "> ";
  for (std::string& piece : SplitText(line, RoomAfter(head), false)) Post(head + piece);
}

void IrcSession::OnPrivmsg(const IrcMessage& m, bool notice) {
  std::string_view target = m.Param(0);
  std::string_view text = m.Param(1);
  std::string from = m.prefix.empty() ? "the server" : GabText(m.Nick());
  if (IsOurChannel(target) && state_ == State::kJoined && !m.prefix.empty() && m.prefix.find('!') != std::string::npos) {
    if (notice) {
      Show("Notice to " + settings_.channel + " from " + from + ": " + GabText(text));
      return;
    }
    OnChannelText(m.Nick(), text);
    return;
  }
  if (!text.empty() && text.front() == kCtcp) return;  // CTCP to the link: no answer
  Show(std::string(notice ? "Notice" : "Message") + " from " + from + ": " + GabText(text));
}

void IrcSession::Receive(std::string_view line, std::uint64_t now) {
  // Any line at all shows the server is there.
  lastHeard_ = now;
  pinged_ = false;
  // A server that repeats the password back (in a refusal, an ERROR, a
  // notice or a channel line) never gets it shown, logged or posted.
  std::string masked;
  if (!settings_.password.empty() && line.find(settings_.password) != std::string_view::npos) {
    masked = line;
    for (std::size_t at; (at = masked.find(settings_.password)) != std::string::npos;)
      masked.replace(at, settings_.password.size(), "********");
    line = masked;
  }
  std::optional<IrcMessage> parsed = ParseIrcMessage(line);
  if (!parsed || state_ == State::kClosed) return;
  const IrcMessage& m = *parsed;
  const std::string& c = m.command;
  if (c == "PING") {
    Send("PONG", {std::string(m.Param(0))});
    return;
  }
  if (c == "ERROR") {
    std::string words = GabText(m.Param(0));
    bool stayAway = NamesBanOrThrottle(words);
    return Close(std::move(words), stayAway);
  }
  if (c == "PONG") {
    talkAnswers_.push_back({IrcTalkAnswer::Kind::kPong, std::string(m.params.empty() ? "" : m.params.back())});
    return;
  }
  if (c == kCannotSendToChannel && IsOurChannel(m.Param(1))) {
    talkAnswers_.push_back({IrcTalkAnswer::Kind::kRefused, GabText(m.params.size() > 2 ? m.params.back() : "")});
    return;
  }
  if (c == "CAP") return OnCap(m);
  if (c == "AUTHENTICATE") return OnAuthenticate(m);
  if (c == "903") {
    Send("CAP", {"END"});
    return;
  }
  if (c == "001") {
    if (!m.Param(0).empty()) nick_ = m.Param(0);
    // A welcome repeated while joined asks nothing: the link stays in the
    // channel instead of waiting for a join that is not coming.
    if (state_ == State::kJoined) return;
    return Join();
  }
  if (state_ == State::kRegistering && std::find(std::begin(kNickInUse), std::end(kNickInUse), c) != std::end(kNickInUse))
    return OnNickInUse();
  for (const Refusal& refusal : kRefusals) {
    if (c != refusal.numeric) continue;
    // A channel refusal while joined again after a kick, or at any time
    // before the channel is joined, ends the session.
    if (state_ != State::kJoined)
      return Close(std::string(refusal.what) + " (" + GabText(m.params.empty() ? "" : m.params.back()) + ")", refusal.stayAway);
    return;
  }
  if (c == "JOIN") {
    if (IsUs(m.Nick()) && IsOurChannel(m.Param(0))) {
      state_ = State::kJoined;
      ownPrefix_ = m.prefix;
      nickCheckAt_ = now + kNickCheckMs;
      Show("Joined " + settings_.channel + " as " + GabText(nick_) + ".");
      return;
    }
    if (state_ == State::kJoined && IsOurChannel(m.Param(0))) Post("*** " + GabText(m.Nick()) + " has joined " + settings_.channel);
    return;
  }
  if (c == "PART" && state_ == State::kJoined && IsOurChannel(m.Param(0)) && !IsUs(m.Nick())) {
    std::string why = GabText(m.Param(1));
    Post("*** " + GabText(m.Nick()) + " has left " + settings_.channel + (why.empty() ? "" : " (" + why + ")"));
    return;
  }
  if (c == kIsOn && state_ == State::kJoined && !HasFirstChoice()) {
    // The nicks of those asked about that are on; the first choice is free
    // when it is not among them.
    bool on = false;
    for (std::string_view rest = m.Param(1); !rest.empty();) {
      std::size_t blank = std::min(rest.find(' '), rest.size());
      if (SameName(rest.substr(0, blank), settings_.nick)) on = true;
      rest.remove_prefix(std::min(blank + 1, rest.size()));
    }
    if (!on) TakeBackNick();
    return;
  }
  // The first choice's holder leaving, or changing nick, frees it.
  if ((c == "QUIT" || c == "NICK") && state_ == State::kJoined && !HasFirstChoice() &&
      SameName(m.Nick(), settings_.nick) && !(c == "NICK" && SameName(m.Param(0), settings_.nick)))
    TakeBackNick();
  if (c == "QUIT" && state_ == State::kJoined && !IsUs(m.Nick())) {
    std::string why = GabText(m.Param(0));
    Post("*** " + GabText(m.Nick()) + " has quit" + (why.empty() ? "" : " (" + why + ")"));
    return;
  }
  if (c == "KICK" && IsOurChannel(m.Param(0))) {
    std::string why = GabText(m.Param(2));
    std::string by = GabText(m.Nick());
    if (IsUs(m.Param(1))) {
      state_ = State::kKicked;
      rejoinAt_ = now + kRejoinPauseMs;
      Show("Kicked from " + settings_.channel + " by " + by + (why.empty() ? "" : " (" + why + ")") + "; joining again.");
      return;
    }
    if (state_ == State::kJoined)
      Post("*** " + GabText(m.Param(1)) + " was kicked from " + settings_.channel + " by " + by + (why.empty() ? "" : " (" + why + ")"));
    return;
  }
  if (c == "NICK") {
    if (IsUs(m.Nick())) {
      nick_ = m.Param(0);
      if (state_ == State::kJoined && HasFirstChoice()) Show("Took back the nick " + GabText(nick_) + ".");
      return;
    }
    if (state_ == State::kJoined) Show(GabText(m.Nick()) + " is now known as " + GabText(m.Param(0)) + ".");
    return;
  }
  if (c == "PRIVMSG" || c == "NOTICE") return OnPrivmsg(m, c == "NOTICE");
}

void IrcSession::WatchSilence(std::uint64_t quietMs, std::uint64_t silenceMs, std::uint64_t now) {
  quietMs_ = quietMs;
  silenceMs_ = silenceMs;
  lastHeard_ = now;
  pinged_ = false;
}

void IrcSession::Tick(std::uint64_t now) {
  if (state_ == State::kClosed) return;
  if (silenceMs_ != 0 && now - lastHeard_ >= silenceMs_) {
    wentSilent_ = true;
    return Close("the server said nothing for " + std::to_string((now - lastHeard_) / 1000) + " s");
  }
  // A PING asks a quiet server for a word; before registration it would
  // only be refused.
  if (silenceMs_ != 0 && !pinged_ && now - lastHeard_ >= quietMs_ && state_ != State::kRegistering) {
    Send("PING", {"tandem"});
    pinged_ = true;
  }
  if (state_ == State::kKicked && now >= rejoinAt_) Join();
  if (state_ == State::kJoined && !HasFirstChoice() && now >= nickCheckAt_) {
    Send("ISON", {settings_.nick});
    nickCheckAt_ = now + kNickCheckMs;
  }
}

std::optional<std::uint64_t> IrcSession::NextTickAt() const {
  std::optional<std::uint64_t> next;
  auto sooner = [&](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
  if (state_ == State::kClosed) return next;
  if (state_ == State::kKicked) sooner(rejoinAt_);
  if (state_ == State::kJoined && !HasFirstChoice()) sooner(nickCheckAt_);
  if (silenceMs_ != 0) sooner(lastHeard_ + (pinged_ || state_ == State::kRegistering ? silenceMs_ : quietMs_));
  return next;
}

bool IrcSession::HasFirstChoice() const { return SameName(nick_, settings_.nick); }

void IrcSession::TakeBackNick() { Send("NICK", {settings_.nick}); }

std::size_t IrcSession::PrefixRoom() const {
  // ":prefix " as the server puts it before the line it passes on.
  if (!ownPrefix_.empty()) return ownPrefix_.size() + 2;
  return 1 + nick_.size() + 1 + kUserRoom + 1 + kHostRoom + 1;
}

std::vector<std::string> IrcSession::Say(std::string_view line) const {
  std::vector<std::string> lines;
  std::string text = Trimmed(Cp437ToIrc(line));
  if (text.empty()) return lines;
  std::string head = "PRIVMSG " + settings_.channel + " :";
  std::size_t room = kIrcLineLimit - 2 - head.size() - PrefixRoom();
  bool framed = Framed(text);
  std::string_view body = text;
  if (framed) {
    body = std::string_view(text).substr(1, text.size() - 2);
    room -= 2;
  }
  for (std::string& piece : SplitText(body, room, true)) {
    std::string said = framed ? kOpenMarker + piece + kCloseMarker : piece;
    if (std::optional<std::string> out = FormatIrcMessage("PRIVMSG", {settings_.channel, said})) lines.push_back(*out);
  }
  return lines;
}

}  // namespace tandem::platform
