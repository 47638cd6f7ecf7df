// The suppression list: received lines the sysop keeps out of GAB, read once
// at start-up from the file TANDEM_DONTSHOW names, else from DONTSHOW.TXT in
// the directory of Tandem's program file; it is only read, never written.
#pragma once

#include <array>

#include "base/text.h"

namespace tandem {

inline constexpr std::size_t kSuppressionEntries = 50;
inline constexpr std::size_t kSuppressionEntryLength = 80;

// Entries 1 to 50 at indexes 0 to 49; empty until loaded, then read-only.
extern std::array<CountedString<kSuppressionEntryLength>, kSuppressionEntries> SuppressionList;

// Empties every entry (start-up, before the list is loaded).
void ClearSuppressionList();

// Reads DONTSHOW.TXT, one entry per line. When the file cannot be had, a
// notice goes to the console, followed by a five-second pause, and the list
// stays empty. A file that opens for the existence test but then cannot be
// opened or read again is a run-time error.
void LoadSuppressionList();

// True when the line equals one of the 50 entries exactly (same length,
// same bytes; case and spaces count).
bool IsSuppressed(const Text& line);

}  // namespace tandem
