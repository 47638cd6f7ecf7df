/*
 * Talks to an IRC server over one blocking socket without a thread of its own: input is read only
 * while a caller waits or listens. ReadSome() gathers bytes and splits them into lines, and
 * Handle() records each line, answers PING and keeps the PRIVMSG texts apart. The waits repeat
 * this until a condition over the recorded history holds, so something heard earlier satisfies a
 * wait at once. Between waits no PING is answered.
 */
#include "support/irc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/line/irc/irc_message.h"

namespace tandem::test {
namespace {

// What "a long while" is for a wait on the server.
constexpr auto kLongWhile = std::chrono::seconds(60);

}  // namespace

// Counts lines, not occurrences: a line that holds the text twice adds one.
std::size_t CountHolding(const std::vector<std::string>& lines, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// When the connect fails, registered_ stays false and the descriptor is left for the destructor to
// close.
IrcClient::IrcClient(std::uint16_t port, std::string nick, std::string password) : nick_(std::move(nick)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  // IRC wants PASS before NICK and USER, as the server checks it when the registration completes.
  if (!password.empty()) Send("PASS " + password);
  Send("NICK " + nick_);
  Send("USER " + nick_ + " 0 * :test user");
  registered_ = WaitUntil([&] {
    for (const std::string& line : lines_) {
      std::optional<platform::IrcMessage> m = platform::ParseIrcMessage(line);
      if (m && m->command == "001") return true;
    }
    return false;
  });
}

IrcClient::~IrcClient() {
  if (fd_ >= 0) {
    Send("QUIT :done");
    close(fd_);
  }
}

// A failed send is dropped silently; a lost connection shows up in the next wait, when ReadSome()
// returns false.
void IrcClient::Send(const std::string& line) {
  std::string bytes = line + "\r\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

bool IrcClient::Join(const std::string& channel) {
  Send("JOIN " + channel);
  return WaitUntil([&] {
    for (const std::string& line : lines_) {
      std::optional<platform::IrcMessage> m = platform::ParseIrcMessage(line);
      // The JOINs of other users arrive here too, so the nick in the prefix has to be this
      // client's.
      if (m && m->command == "JOIN" && m->Nick() == nick_) return true;
    }
    return false;
  });
}

void IrcClient::Say(const std::string& target, const std::string& text) { Send("PRIVMSG " + target + " :" + text); }

void IrcClient::Act(const std::string& target, const std::string& text) {
  // The \x01 bytes frame a CTCP ACTION. The literal is split because the hex escape would
  // otherwise take the A and C of ACTION as further digits.
  Send("PRIVMSG " + target + " :\x01" "ACTION " + text + "\x01");
}

// The count runs over all messages since the start, so waiting for a second copy of the same text
// needs `times` of 2.
bool IrcClient::WaitForMessage(std::string_view text, std::size_t times) {
  return WaitUntil([&] { return CountHolding(messages_, text) >= times; });
}

bool IrcClient::WaitForLine(std::string_view text) {
  return WaitUntil([&] { return CountHolding(lines_, text) > 0; });
}

void IrcClient::ListenFor(int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The remaining time can round down to 0 or fall below it, and a negative timeout would make
    // poll wait forever; hence at least 1 ms.
    if (!ReadSome(static_cast<int>(std::max<long>(left.count(), 1)))) return;
  }
}

// The condition is tested before any read, and reads are cut to 200 ms so that the deadline is
// noticed on a silent connection. A closed connection ends the wait early.
template <typename Done>
bool IrcClient::WaitUntil(Done done) {
  auto end = std::chrono::steady_clock::now() + kLongWhile;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!ReadSome(200) && !done()) return false;
  }
  return true;
}

bool IrcClient::ReadSome(int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd wait{fd_, POLLIN, 0};
  int ready = poll(&wait, 1, timeoutMs);
  // A quiet interval counts as success; false is kept for a connection that is gone.
  if (ready <= 0) return true;
  char bytes[4096];
  ssize_t got = recv(fd_, bytes, sizeof bytes, 0);
  if (got <= 0) return false;
  received_.append(bytes, static_cast<std::size_t>(got));
  // One read may bring several lines or part of one. After "PI", nothing is handled until "NG
  // :x\r\n" completes the line.
  for (std::size_t end; (end = received_.find('\n')) != std::string::npos;) {
    std::string line = received_.substr(0, end);
    received_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Handle(line);
  }
  return true;
}

// Lines that do not parse are still recorded, so WaitForLine() can find them.
void IrcClient::Handle(const std::string& line) {
  lines_.push_back(line);
  std::optional<platform::IrcMessage> m = platform::ParseIrcMessage(line);
  if (!m) return;
  if (m->command == "PING") Send("PONG :" + std::string(m->Param(0)));
  if (m->command == "PRIVMSG") messages_.push_back(std::string(m->Nick()) + " " + std::string(m->Param(1)));
}

}  // namespace tandem::test
