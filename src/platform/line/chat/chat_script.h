// A connect script (TANDEM_CHAT<n>=FILE), run after every connect before
// text is relayed, one command a line:
//   send TEXT          sends TEXT
//   secret TEXT        sends TEXT, shown only as asterisks (a password)
//   expect TEXT [SECS] waits until TEXT has come (30 s unless given)
//   abort TEXT         from here on, TEXT coming fails the script
//   pause SECS         waits
//   # ...              a comment; blank lines are ignored
// TEXT is one word, or a double-quoted string; either may hold \r, \n, \t,
// \\, \" and \xHH.
//
// The runner never waits: each step takes what the line has, and the clock
// decides timeouts and pauses. What it sends and receives is kept as lines
// for the output window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::platform {

inline constexpr std::uint32_t kDefaultExpectSeconds = 30;

struct ChatStep {
  enum class Op { kSend, kSecret, kExpect, kAbort, kPause };
  Op op;
  std::string text;
  std::uint32_t seconds = 0;
  bool operator==(const ChatStep&) const = default;
};

// Reads a script; on a line it cannot read, gives nothing and says which
// line and why in `reason`.
std::optional<std::vector<ChatStep>> ParseChatScript(std::string_view script, std::string& reason);

// The script of COM port `com` (TANDEM_CHAT<com>), read from its file: none
// when the variable is not set; on a file that cannot be read or a script
// that is malformed, gives false with the reason.
bool ChatScriptOfPort(unsigned com, const std::optional<std::string>& file, std::vector<ChatStep>& steps,
                      std::string& reason);

class ChatRun {
 public:
  enum class State { kRunning, kDone, kFailed };
  // `send` writes bytes to the line; false when the line broke.
  using Sender = std::function<bool(std::string_view)>;

  ChatRun(const std::vector<ChatStep>& steps, std::uint64_t nowMs) : steps_(steps), stepStarted_(nowMs) {}

  // Bytes received from the line (nothing: none came). The texts looked
  // for are matched as the bytes come, however many there are, when the
  // script is stepped after each piece.
  void Received(std::string_view bytes);
  // Carries the script on as far as it goes now.
  State Step(std::uint64_t nowMs, const Sender& send);
  // Lines to show, oldest first.
  std::deque<std::string>& Shown() { return shown_; }
  // Ends the script as failed, saying why.
  void Fail(std::string why);
  // Why the script failed; empty while it has not.
  const std::string& Failure() const { return failure_; }
  // Once done: what came after the line the script ended on, text for the
  // link.
  std::string TakeRest();

 private:
  void Show(std::string line);
  // Shows the first `count` bytes received as the script's and drops them.
  void Consume(std::size_t count);
  void EndShownLine();
  // Shows the front of a received line too long to wait for its end.
  void ShowPieceOfLongLine();
  // Shows and drops what can no longer be part of an expect or abort text.
  void KeepOnlyWhatCanStillMatch();
  // The received line under way, with its end, when its end has come.
  bool ConsumeRestOfLine();

  const std::vector<ChatStep>& steps_;
  std::size_t next_ = 0;
  std::uint64_t stepStarted_;
  std::string received_;  // since the last match, not yet shown
  std::string partial_;   // a shown line not yet ended
  bool lineOpen_ = false;  // the line of the last match has not ended yet
  std::vector<std::string> aborts_;
  std::deque<std::string> shown_;
  State state_ = State::kRunning;
  std::string failure_;
};

}  // namespace tandem::platform
