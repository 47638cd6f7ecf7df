/*
 * Finds the name of a COM port's line, reads it into the options of its kind and makes the
 * endpoint from them, walking kLineKinds with folds so that no kind is named here. A port goes
 * through LineNameOfPort, its name through ParseLineName, and the result through EndpointOfLine.
 * LineNameOfPortIsWellFormed takes the first two steps ahead of time, adds the kind's own check
 * and makes no endpoint.
 */
#include "platform/line/line_name.h"

#include <algorithm>
#include <cctype>

#include "platform/line/charset/charset_line.h"
#include "platform/line/chat/chat_script.h"
#include "platform/line/line_name_parts.h"
#include "platform/line/liveness.h"

namespace tandem::platform {
namespace {

// A name that starts with a word and a colon is of a kind, not a path.
bool LooksLikeAKind(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // "foo:1" passes, while "/dev/x:1" does not, since '/' is not allowed before the colon. The cast
  // is needed because isalnum is undefined for negative char values.
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-'; });
}

// Reads `rest` after `prefix` as a name of `kind`.
template <class Options>
std::optional<LineName> ParseAs(const LineKind<Options>& kind, std::string_view prefix, std::string_view rest,
                                std::string& reason) {
  std::optional<Options> options = kind.parse(prefix, rest, reason);
  if (!options) return std::nullopt;
  return LineName(std::in_place_type<Options>, std::move(*options));
}

// Reads `name` as the kind whose prefix it starts with; false when it
// starts with none of them.
template <class Options>
bool ParseByPrefix(const LineKind<Options>& kind, std::string_view name, std::optional<LineName>& line,
                   std::string& reason) {
  for (std::string_view prefix : kind.prefixes) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    // A failed parse leaves `line` empty but still returns true: the prefix settles the kind, so
    // the search stops and `reason` stays that of this kind.
    line = ParseAs(kind, prefix, name.substr(prefix.size()), reason);
    return true;
  }
  return false;
}

// Reads `name` as the kind without a prefix, when `kind` is it.
template <class Options>
bool ParseAsUnprefixed(const LineKind<Options>& kind, std::string_view name, std::optional<LineName>& line,
                       std::string& reason) {
  if (!kind.prefixes.empty()) return false;
  line = ParseAs(kind, {}, name, reason);
  return true;
}

}  // namespace

std::optional<std::string> LineNameOfPort(std::uint16_t port, Environment& environment, std::string& reason) {
  // The cast back to 16 bits makes port 65535 COM0 instead of COM65536.
  unsigned com = static_cast<std::uint16_t>(port + 1);
  std::string variable = "TANDEM_COM" + std::to_string(com);
  if (std::optional<std::string> name = environment.Get(variable)) {
    if (!name->empty()) return name;
    reason = variable + " is empty";
    return std::nullopt;
  }
  // COM0 has a line only when its variable names one, as there is no device number below COM1's
  // /dev/ttyS0.
  if (com == 0) {
    reason = "COM0: no line (" + variable + " is not set)";
    return std::nullopt;
  }
  return "/dev/ttyS" + std::to_string(port);
}

std::optional<LineName> ParseLineName(std::string_view name, std::string& reason) {
  std::optional<LineName> line;
  // The fold stops at the first kind that claims the name, so table order decides if two prefixes
  // both match.
  if (std::apply([&](const auto*... kind) { return (ParseByPrefix(*kind, name, line, reason) || ...); }, kLineKinds))
    return line;
  // Must come before the unprefixed kind, which would take a mistyped "foo:1" as a path.
  if (LooksLikeAKind(name)) {
    reason = "unknown kind of line " + std::string(name.substr(0, name.find(':') + 1));
    return std::nullopt;
  }
  std::apply([&](const auto*... kind) { return (ParseAsUnprefixed(*kind, name, line, reason) || ...); }, kLineKinds);
  return line;
}

bool LineNameOfPortIsWellFormed(std::uint16_t port, Environment& environment, std::string& reason) {
  unsigned com = static_cast<std::uint16_t>(port + 1);
  // These settings and the chat script are checked even when the port's own variable is unset.
  if (!LivenessOf(environment, reason) || !RetryDelaysOf(environment, reason)) return false;
  std::vector<ChatStep> steps;
  if (!ChatScriptOfPort(com, environment.Get("TANDEM_CHAT" + std::to_string(com)), steps, reason)) return false;
  std::optional<std::string> set = environment.Get("TANDEM_COM" + std::to_string(com));
  // Without the variable the default device path is used, and it is not examined here.
  if (!set) return true;
  std::optional<std::string> name = LineNameOfPort(port, environment, reason);
  if (!name) return false;
  std::optional<LineName> line = ParseLineName(*name, reason);
  if (!line) {
    reason = *name + ": " + reason;
    return false;
  }
  return std::visit(
      [&](const auto& options) {
        const auto& kind = KindOf<std::decay_t<decltype(options)>>();
        return kind.check == nullptr || kind.check(options, environment, reason);
      },
      *line);
}

std::unique_ptr<LineEndpoint> EndpointOfLine(const LineName& line, Environment& environment, std::string& reason) {
  return std::visit(
      [&](const auto& options) {
        std::unique_ptr<LineEndpoint> endpoint =
            KindOf<std::decay_t<decltype(options)>>().endpoint(options, environment, reason);
        // Only kinds whose options have a `charset` member compile this branch; an unset one means
        // code page 437. A null endpoint is passed on with its reason.
        if constexpr (requires { options.charset; }) {
          if (endpoint) endpoint = InCharset(std::move(endpoint), options.charset.value_or(Charset::kCp437));
        }
        return endpoint;
      },
      line);
}

std::vector<std::string_view> LineKindsHelp() {
  std::vector<std::string_view> help;
  // The comma fold runs left to right, keeping the table's order.
  std::apply([&](const auto*... kind) { (help.insert(help.end(), kind->help.begin(), kind->help.end()), ...); },
             kLineKinds);
  help.insert(help.end(), std::begin(kCharsetHelp), std::end(kCharsetHelp));
  return help;
}

}  // namespace tandem::platform
