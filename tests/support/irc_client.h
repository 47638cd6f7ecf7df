// A channel user for IRC line tests: a small client of the tests' own that
// registers, joins a channel, says things and collects what it hears.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::test {

class IrcClient {
 public:
  // Connects to 127.0.0.1 at `port` and registers as `nick`; Registered()
  // says whether the server welcomed it.
  IrcClient(std::uint16_t port, std::string nick, std::string password = {});
  ~IrcClient();
  IrcClient(const IrcClient&) = delete;
  IrcClient& operator=(const IrcClient&) = delete;

  bool Registered() const { return registered_; }
  // Joins and waits until the server confirms it.
  bool Join(const std::string& channel);
  void Say(const std::string& target, const std::string& text);
  void Act(const std::string& target, const std::string& text);
  // Any protocol line, without its CR LF.
  void Send(const std::string& line);

  // Waits until a PRIVMSG heard holds `text` (in its text) at least
  // `times` times; false when it did not for a long while.
  bool WaitForMessage(std::string_view text, std::size_t times = 1);
  // Waits until a line from the server holds `text`.
  bool WaitForLine(std::string_view text);
  // The channel messages heard so far: "nick text", in order.
  const std::vector<std::string>& Messages() const { return messages_; }
  // Every line heard so far.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Reads what comes within `milliseconds`.
  void ListenFor(int milliseconds);

 private:
  // Reads once, waiting at most `timeoutMs`; false when the connection ended.
  bool ReadSome(int timeoutMs);
  void Handle(const std::string& line);
  template <typename Done>
  bool WaitUntil(Done done);

  int fd_ = -1;
  std::string nick_;
  bool registered_ = false;
  std::string received_;
  std::vector<std::string> lines_;
  std::vector<std::string> messages_;
};

// How often `text` occurs among `lines`.
std::size_t CountHolding(const std::vector<std::string>& lines, std::string_view text);

}  // namespace tandem::test
