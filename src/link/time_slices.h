// Giving the processor away while the link waits: which multitasker Tandem
// runs under is found out once at start, and each idle turn of the relay
// loop's wait hands the rest of its time slice back in that environment's
// own way.
#pragma once

#include <cstdint>

namespace tandem {

// Runs the multitasker tests in the order of their codes, 1 to 10, and
// gives the code of the first that succeeds, else 0 (plain DOS).
std::uint8_t DetectMultitasker();

// Makes the release call or calls of the multitasker's code, in order; code
// 10 gives nothing back. Keeps no state.
void ReleaseTimeSlice(std::uint8_t multitaskerKind);

}  // namespace tandem
