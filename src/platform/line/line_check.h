// The check of the line's name before Tandem joins GAB: a name that can
// never be a line must not cost GAB an arrival and a departure.
#pragma once

#include <cstdint>

namespace tandem {

inline constexpr int kMalformedLineExitCode = 2;

// When COM port `comPort`'s line is named by a variable that names no line
// (empty, an unknown kind, a malformed name), writes the name and the reason
// on standard error and ends the program with exit code 2.
void RefuseMalformedLineName(std::uint8_t comPort);

}  // namespace tandem
