// The table of the kinds of line, one row each, in the order --help lists
// them. A name is of the kind whose prefix it starts with, else of the kind
// without one (a device's path). A line's name read is LineName: the
// options of its kind. Adding a kind is a folder of its own with its entry
// (see line_kind.h) and a row here.
#pragma once

#include <tuple>
#include <type_traits>
#include <variant>

#include "platform/line/irc/irc_kind.h"
#include "platform/line/listen/listen_kind.h"
#include "platform/line/serial/serial_kind.h"
#include "platform/line/tcp/tcp_kind.h"
#include "platform/line/telnet/telnet_kind.h"

namespace tandem::platform {

inline constexpr std::tuple kLineKinds{
    &kDeviceKind,
    &kTcpKind,
    &kTelnetKind,
    &kRfc2217Kind,
    &kListenKind,
    &kIrcKind,
};

template <class Table>
struct OptionsOfKinds;
template <class... Options>
struct OptionsOfKinds<std::tuple<const LineKind<Options>*...>> {
  using Type = std::variant<Options...>;
};

// A line's name read: the options of its kind.
using LineName = OptionsOfKinds<std::remove_const_t<decltype(kLineKinds)>>::Type;

// The entry of the kind whose options are `Options`.
template <class Options>
constexpr const LineKind<Options>& KindOf() {
  return *std::get<const LineKind<Options>*>(kLineKinds);
}

}  // namespace tandem::platform
