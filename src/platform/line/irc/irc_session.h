// The client's side of one IRC connection as a state machine, without any
// I/O: server lines go in, protocol lines to send and text lines come out.
//
// Registration: with a password, CAP LS 302 first; SASL PLAIN when the
// server offers sasl, else PASS. Then NICK and USER; a nick in use (433,
// 436, 437) is tried again as NICK_, NICK1, NICK2, ...; after 001 the
// channel is joined (with its key). PING is answered; a kick of the link
// is followed by a rejoin after a short pause; ERROR closes the session.
// Once watched, a server quiet for a while is sent PING, and one that has
// said nothing by the silence bound closes the session. A refusal that
// means a ban or a throttle (465, an ERROR naming one) asks the link to
// stay away for a while.
//
// What the channel says becomes text lines for GAB (code page 437):
//   <NICK> text                  a message
//   * NICK text                  an action (CTCP ACTION)
//   <NICK> sentence              another link's framed line "[sentence]",
//                                its command texts disarmed ("(GAB WHO)")
//   *** NICK has joined CHANNEL  joins, parts, quits and kicks of others
// Nick changes, channel notices, private messages and notices to the link,
// server notices and refusals are only shown. Nothing before the channel
// is joined becomes a text line.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/irc/irc_message.h"

namespace tandem::platform {

struct IrcSettings {
  std::string nick;
  std::string channel;
  std::string key;
  std::string password;  // empty: none
  std::string user = "tandem";
  std::string realName = "Tandem";
};

// How long the link waits after a kick before it joins again.
inline constexpr std::uint64_t kRejoinPauseMs = 5000;
// Joined under another nick, the link asks this often whether its first
// choice is free again (ISON), and takes it back when it is.
inline constexpr std::uint64_t kNickCheckMs = 60000;
// The longest line the relay loop takes; longer channel lines are cut into
// several at blanks.
inline constexpr std::size_t kGabLineLimit = 255;

// One answer of the server about the link's talk, in the order answers
// came: a refusal of a line said on the channel (404, with the server's
// words), or the answer to a PING (its token). A server refuses each line
// it does not pass on and says nothing of one it passes on, so a PING after
// a line tells that every refusal of it has come.
struct IrcTalkAnswer {
  enum class Kind { kRefused, kPong };
  Kind kind;
  std::string words;  // the reason, or the token
};

class IrcSession {
 public:
  enum class State { kRegistering, kJoining, kJoined, kKicked, kClosed };

  explicit IrcSession(IrcSettings settings);
  ~IrcSession();
  IrcSession(const IrcSession&) = delete;
  IrcSession& operator=(const IrcSession&) = delete;

  // Queues the opening lines.
  void Start();
  // One line from the server, without its line end.
  void Receive(std::string_view line, std::uint64_t now);
  // From `now` on: PING after `quietMs` without a line from the server, and
  // the session closed when none has come by `silenceMs`.
  void WatchSilence(std::uint64_t quietMs, std::uint64_t silenceMs, std::uint64_t now);
  // Carries on what waits for time (the rejoin after a kick, the PING).
  void Tick(std::uint64_t now);
  // Whether the link goes by the nick it was given.
  bool HasFirstChoice() const;
  // Asks for the first choice back.
  void TakeBackNick();
  // When Tick has something to do; nothing when it has not.
  std::optional<std::uint64_t> NextTickAt() const;

  // The PRIVMSG lines for one line of the link (code page 437, without its
  // line end): none for an empty line, several for one too long for the
  // protocol, a framed line framed again in every piece.
  std::vector<std::string> Say(std::string_view line) const;

  // Protocol lines to send at once, CR LF ended.
  std::string& Output() { return output_; }
  // Text lines for GAB, without line ends.
  std::deque<std::string>& Text() { return text_; }
  // Lines only to show.
  std::deque<std::string>& Shown() { return shown_; }
  // What the server answered about the link's talk, oldest first.
  std::deque<IrcTalkAnswer>& TalkAnswers() { return talkAnswers_; }

  State CurrentState() const { return state_; }
  // Why the session closed (the server's words, or its silence).
  const std::string& CloseReason() const { return closeReason_; }
  // Whether it closed because the server said nothing in time.
  bool WentSilent() const { return wentSilent_; }
  // Whether the server's refusal asks the link to stay away for a while.
  bool ToldToStayAway() const { return stayAway_; }
  const std::string& Nick() const { return nick_; }

 private:
  void Send(std::string_view command, const std::vector<std::string>& params);
  void Register();
  void Close(std::string reason, bool stayAway = false);
  void OnCap(const IrcMessage& m);
  void OnAuthenticate(const IrcMessage& m);
  void OnNickInUse();
  void OnPrivmsg(const IrcMessage& m, bool notice);
  void OnChannelText(std::string_view nick, std::string_view text);
  void Post(std::string line);
  void Show(std::string line);
  void Join();
  bool IsUs(std::string_view nick) const;
  bool IsOurChannel(std::string_view channel) const;
  std::size_t PrefixRoom() const;

  IrcSettings settings_;
  State state_ = State::kRegistering;
  std::string nick_;
  unsigned nickTries_ = 0;
  bool saslAsked_ = false;
  std::string capsOffered_;
  std::string ownPrefix_;  // nick!user@host, once the server has shown it
  std::uint64_t rejoinAt_ = 0;
  std::uint64_t nickCheckAt_ = 0;  // the next ISON, while joined under another nick
  std::string output_;
  std::deque<std::string> text_;
  std::deque<std::string> shown_;
  std::deque<IrcTalkAnswer> talkAnswers_;
  std::string closeReason_;
  bool wentSilent_ = false;
  bool stayAway_ = false;
  std::uint64_t quietMs_ = 0, silenceMs_ = 0;  // 0: not watched
  std::uint64_t lastHeard_ = 0;
  bool pinged_ = false;
};

// Whether the words of a server's ERROR name a ban or a throttle.
bool NamesBanOrThrottle(std::string_view words);

// The standard base64 of the bytes.
std::string Base64(std::string_view bytes);

// What a session with these settings sends that no trace may show: the
// password and the pieces of its SASL answer; none without a password.
std::vector<std::string> IrcSecrets(const IrcSettings& settings);

// Whether `nick` is a nick IRC takes: a letter or one of []\`_^{|} first,
// then those, digits and '-'; at most 30 characters.
bool IsIrcNick(std::string_view nick);

}  // namespace tandem::platform
