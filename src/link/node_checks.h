// The node the command line names, checked against the conference before
// any of GAB's files changes: it must be one of the conference's nodes, and
// no other running Tandem may hold it. A MaxNodes setting that differs from
// the conference's node count gets one notice line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "platform/system/files.h"

namespace tandem {

// Where in NODEIDX2.TCH a running link holds its node's lock: far past the
// presence bytes, in a range GAB's own record locks never touch.
inline constexpr std::uint32_t kNodeLockBase = 0x40000000;

// The conference's node count: the length of NODEIDX2.TCH, or of CHGIDX.TCH
// when that is shorter; none when NODEIDX2.TCH cannot be opened.
std::optional<std::uint32_t> ConferenceNodeCount(std::string_view workPath);

// Refuses a node beyond the count or held by another Tandem (a message and
// exit code 2), takes the node's lock, and shows the MaxNodes notice when it
// applies. The lock is held as long as the open NODEIDX2.TCH it gives is
// kept (null when the file could not be opened): the start-up keeps it
// until the process ends however it ends.
std::unique_ptr<platform::File> CheckAndHoldNode(const LinkConfigRecord& config, const RunTimeValues& values);

}  // namespace tandem
