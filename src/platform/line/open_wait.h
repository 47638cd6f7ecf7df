// The waits of a line while it opens (a connection under way, a TLS
// handshake, the server's welcome, a connect script's send) end as soon as
// the end of the program is requested (SIGTERM, SIGHUP and the like): the
// open gives up at once instead of when its time runs out.
#pragma once

#include <string_view>

namespace tandem::platform {

// The reason an open gives when the end of the program cut it short.
inline constexpr std::string_view kEndRequestedReason = "the end of the program was requested";

enum class OpenWait { kReady, kTimedOut, kEndRequested };

// Waits until `fd` is ready for `events` (poll's bits; those it reports go
// to `revents`) or `timeoutMs` has passed (-1: no bound). A signal that
// interrupts the wait does not start the time over.
OpenWait WaitWhileOpening(int fd, short events, int timeoutMs, short* revents = nullptr);

}  // namespace tandem::platform
