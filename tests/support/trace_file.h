// A line's trace file read back: the bytes its rows hold, one way at a time,
// as they went on the wire.
#pragma once

#include <string>

namespace tandem::test {

// The bytes of every row of `trace` with direction `direction` ('<' or
// '>'), in order; rows that are not trace rows are skipped.
std::string TracedBytes(const std::string& trace, char direction);

}  // namespace tandem::test
