// The line's trace: with TANDEM_TRACE=FILE, every byte read from the line and
// written to it is appended to FILE as a hex dump with the text beside it,
// each row stamped with the local time and the direction:
//
//   2026-04-01 21:15:02.05 < 0000  48 65 6c 6c 6f 0d                                |Hello.|
//
// "<" came in from the line, ">" went out to it; the offset counts within
// one read or write. Off by default: a hook then costs one test of a flag.
// The file is opened for appending and again after SIGUSR1, as the log is.
//
// The hooks sit at the wire, from the connect on: a device's bytes, a
// socket's (below telnet, so its negotiation shows as it went), or the
// plain text of a TLS session. The line's secrets are shown as ********
// both ways; bytes that could begin one wait for what follows them (a
// second at most), so such a transfer may show in two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/environment.h"

namespace tandem::platform {

enum class TraceDirection : char { kIn = '<', kOut = '>' };

// Opens the trace TANDEM_TRACE names, once (a later call keeps it); a file
// that cannot be opened is said on standard error and the line runs untraced.
void StartLineTrace(Environment& environment);
void StopLineTrace();
// Writes what waited to be told from a secret: the line closed.
void FlushLineTrace();

// Secrets of the line (a connect script's, IRC's password and SASL answer),
// masked in the trace from now on; nothing is kept while untraced, so lines
// are made after StartLineTrace.
void MaskInTrace(const std::vector<std::string>& secrets);

// The rows of one transfer, each ending in a line feed.
std::string TraceRows(const DosDateTime& time, TraceDirection direction, const std::uint8_t* bytes,
                      std::size_t count);

namespace trace_detail {
extern bool on;
void Append(TraceDirection direction, const std::uint8_t* bytes, std::size_t count);
}  // namespace trace_detail

// The hook where bytes cross the line: `count` as read(2) or write(2) gave it.
inline void TraceLine(TraceDirection direction, const std::uint8_t* bytes, long count) {
  if (trace_detail::on && count > 0) trace_detail::Append(direction, bytes, static_cast<std::size_t>(count));
}

}  // namespace tandem::platform
