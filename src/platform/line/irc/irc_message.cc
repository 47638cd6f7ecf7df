/*
 * Splits a received IRC line into prefix, command and params, and joins a command and params into
 * a line to send. Parsing consumes one view from the front, word by word, and copies the parts
 * into the message, so the result does not depend on the caller's buffer. Both directions accept
 * the same commands, but only writing limits the length.
 */
#include "platform/line/irc/irc_message.h"

#include <algorithm>

namespace tandem::platform {
namespace {

// Takes the next word up to a blank, skipping the blanks after it.
std::string_view Word(std::string_view& rest) {
  std::size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  // Without a blank the word is all that is left, and `rest` is emptied by hand: substr(npos)
  // would throw.
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return word;
}

// A command is a word of letters or a numeric of three digits.
bool IsCommand(std::string_view word) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (word.size() == 3 && std::all_of(word.begin(), word.end(), digit)) return true;
  return !word.empty() && std::all_of(word.begin(), word.end(), letter);
}

// The length is given because the NUL would otherwise end the literal and go unsearched.
bool HasLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

std::string_view IrcMessage::Nick() const {
  // With no '!', find gives npos and substr keeps the whole prefix. The view points into this
  // message and must not outlive it.
  std::string_view p = prefix;
  return p.substr(0, p.find('!'));
}

std::string_view IrcMessage::Param(std::size_t i) const { return i < params.size() ? params[i] : std::string_view(); }

std::optional<IrcMessage> ParseIrcMessage(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string_view rest = line;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  IrcMessage message;
  if (!rest.empty() && rest.front() == '@') Word(rest);
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    message.prefix = Word(rest);
  }
  message.command = Word(rest);
  if (!IsCommand(message.command)) return std::nullopt;
  while (!rest.empty()) {
    // Only a param after ':' can hold blanks or be empty: `PRIVMSG #gab :` gives "#gab" and "".
    if (rest.front() == ':') {
      message.params.emplace_back(rest.substr(1));
      break;
    }
    message.params.emplace_back(Word(rest));
  }
  return message;
}

std::optional<std::string> FormatIrcMessage(std::string_view command, const std::vector<std::string>& params) {
  if (!IsCommand(command)) return std::nullopt;
  std::string line(command);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    if (HasLineBreak(param)) return std::nullopt;
    bool plain = !param.empty() && param.front() != ':' && param.find(' ') == std::string::npos;
    // An empty param, a blank or a leading ':' would be read back as different params, so only the
    // last may need the ':' form.
    if (!plain && i + 1 != params.size()) return std::nullopt;
    line += plain ? " " : " :";
    line += param;
  }
  line += "\r\n";
  if (line.size() > kIrcLineLimit) return std::nullopt;
  return line;
}

}  // namespace tandem::platform
