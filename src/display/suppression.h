// The suppression list: received lines the sysop keeps out of GAB, read once
// at start-up from the file TANDEM_DONTSHOW names, else from DONTSHOW.TXT in
// the directory of Tandem's program file; it is only read, never written.
// The link owns the one list its relay loop consults.
#pragma once

#include <array>

#include "base/text.h"

namespace tandem {

inline constexpr std::size_t kSuppressionEntries = 50;
inline constexpr std::size_t kSuppressionEntryLength = 80;

class SuppressionList {
 public:
  using Entry = CountedString<kSuppressionEntryLength>;
  using Entries = std::array<Entry, kSuppressionEntries>;

  // Empties every entry.
  void Clear();

  // Reads DONTSHOW.TXT, one entry per line. When the file cannot be had, a
  // notice goes to the console, followed by a five-second pause, and the
  // list stays empty. A file that opens for the existence test but then
  // cannot be opened or read again is a run-time error.
  void Load();

  // True when the line equals one of the 50 entries exactly (same length,
  // same bytes; case and spaces count).
  bool IsSuppressed(const Text& line) const;

  // Entries 1 to 50 at indexes 0 to 49; empty until loaded.
  const Entries& List() const { return entries_; }
  Entries& List() { return entries_; }

 private:
  Entries entries_;
};

}  // namespace tandem
