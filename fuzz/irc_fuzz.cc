// Server bytes cut into lines anywhere: the IRC message parser, and the
// session the lines drive. A parsed line written back reads the same; the
// session's text lines are lines the relay loop posts (no line end inside,
// never ending in the close marker, within its length); its answers are
// bounded; what the link says goes out in PRIVMSGs within the protocol's
// limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/irc/irc_message.h"
#include "platform/line/irc/irc_session.h"

namespace {

using tandem::fuzz::Require;
using namespace tandem::platform;

bool HasLineEnd(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

void CheckParser(std::string_view line) {
  std::optional<IrcMessage> m = ParseIrcMessage(line);
  if (!m) return;
  Require(!m->command.empty(), "a parsed line has a command");
  std::optional<std::string> again = FormatIrcMessage(m->command, m->params);
  if (!again) return;
  Require(again->size() <= kIrcLineLimit, "a written line fits the limit");
  std::optional<IrcMessage> reread = ParseIrcMessage(*again);
  Require(reread && reread->command == m->command && reread->params == m->params, "a written line reads the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  IrcSettings settings;
  settings.nick = "harbor";
  settings.channel = "#gab";
  settings.password = (size & 1) != 0 ? "hunter2" : "";
  IrcSession session(settings);
  session.Start();
  session.Output().clear();
  // A session already on its channel sees the rest.
  session.Receive(":irc 001 harbor :hi", 0);
  session.Receive(":harbor!t@h JOIN #gab", 0);
  std::uint64_t now = 0;
  std::size_t lines = 0;
  for (std::size_t at = 0; at <= input.size();) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    CheckParser(line);
    session.Receive(line, now += 1000);
    session.Tick(now);
    ++lines;
    at = end + 1;
  }
  Require(session.Output().size() <= lines * (kIrcLineLimit + 16), "answers are bounded");
  for (const std::string& text : session.Text()) {
    Require(!HasLineEnd(text), "a text line holds no line end");
    Require(text.size() <= kGabLineLimit, "a text line fits the relay loop");
    Require(!text.empty() && text.back() != ']', "a text line is posted");
  }
  for (const std::string& shown : session.Shown()) Require(!HasLineEnd(shown), "a shown line holds no line end");
  for (const std::string& out : session.Say(input)) {
    Require(out.size() <= kIrcLineLimit, "a PRIVMSG fits the limit");
    Require(out.find('\n') == out.size() - 1 && !HasLineEnd(out.substr(0, out.size() - 2)), "one line each");
  }
  return 0;
}
