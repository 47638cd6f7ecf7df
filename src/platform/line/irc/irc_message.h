// One IRC protocol line, read into its parts and written back:
//   [@tags ][:prefix ]COMMAND [param ...][ :trailing]
// Tags are skipped. What goes out never exceeds the protocol's 512 bytes
// with its CR LF, and never holds a CR, LF or NUL.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::platform {

inline constexpr std::size_t kIrcLineLimit = 512;  // with CR LF

struct IrcMessage {
  std::string prefix;               // without its ':'
  std::string command;              // as sent; numerics as three digits
  std::vector<std::string> params;  // the trailing one last, without its ':'

  // The nick of the prefix (before '!'), or the whole prefix.
  std::string_view Nick() const;
  // Param `i`, or empty.
  std::string_view Param(std::size_t i) const;
};

// Reads one line (without its line end); nothing when it has no command (a
// word of letters, or three digits).
std::optional<IrcMessage> ParseIrcMessage(std::string_view line);

// The line for `command` and `params`, the last written as trailing when it
// needs to be (empty, blank or ':' first), with CR LF. Gives nothing when a
// part holds CR, LF or NUL, a middle param is empty or holds a blank, or
// the whole would pass 512 bytes.
std::optional<std::string> FormatIrcMessage(std::string_view command, const std::vector<std::string>& params);

}  // namespace tandem::platform
