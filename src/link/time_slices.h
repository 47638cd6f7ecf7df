// Giving the processor away while the link waits: which multitasker Tandem
// runs under is found out once at start, and each idle turn of the relay
// loop's wait hands the rest of its time slice back in that environment's
// own way.
#pragma once

#include <cstdint>

namespace tandem {

// 0 (plain DOS) to 10, set once by DetectMultitasker.
extern std::uint8_t multitaskerKind;

// Runs the multitasker tests in the order of their codes, 1 to 10, and
// stores the code of the first that succeeds, else 0.
void DetectMultitasker();

// Makes the release call or calls of the stored code, in order; code 10
// gives nothing back. Keeps no state.
void ReleaseTimeSlice();

}  // namespace tandem
