// One kind of line as it describes itself, in an entry kept beside its code
// (tcp/tcp_kind.h, ...): the prefix of its names, its lines in --help, the
// reading of a name into the kind's own options, the check before joining
// GAB and the making of its endpoint. line_kinds.h is the table of them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/line/line_endpoint.h"
#include "platform/system/environment.h"

namespace tandem::platform {

template <class Options>
struct LineKind {
  // What its names start with. A kind with none takes every name that is of
  // no other kind (a device's path).
  std::span<const std::string_view> prefixes;
  // Its lines in --help, under "A line (TANDEM_COM<n>=LINE) is one of:".
  std::span<const std::string_view> help;
  // Reads the name after `prefix`, the one it starts with; nothing with the
  // reason ("invalid TCP port") when it names no line that can be had.
  std::optional<Options> (*parse)(std::string_view prefix, std::string_view rest, std::string& reason);
  // What the line reads besides its name that must be right before joining
  // GAB; false with the reason. nullptr: nothing beyond the name.
  bool (*check)(const Options& options, Environment& environment, std::string& reason);
  // The endpoint of the line; nothing with the reason when it cannot be made.
  // Options with a `charset` (line_name_parts.h) get it converted over the
  // endpoint, the same for every kind (line_name.h).
  std::unique_ptr<LineEndpoint> (*endpoint)(const Options& options, Environment& environment, std::string& reason);
};

}  // namespace tandem::platform
