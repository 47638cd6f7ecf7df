// The command line: its run-time values, read once at start-up, and the
// checks with their exact messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace tandem {

// Run-time values of the command line; every Part reads them directly.
extern std::uint8_t comPort;       // COM1 = 1; only the low 8 bits of the argument
extern Text linkedBbsName;         // at most 30 characters after start-up
extern Text workPath;              // always ends in '/'
extern std::uint16_t nodeNumber;   // 0..255, set when joining

// The exit code of every command-line and work-directory error.
inline constexpr int kCommandLineErrorExitCode = 2;

// The arguments as the shell passed them, without the program name.
void SetArguments(std::vector<std::string> arguments);
const std::vector<std::string>& Arguments();
// Argument n, counted from 1; empty when fewer were given.
std::string Argument(std::size_t n);

// Reads a whole number: an optional sign, then decimal digits, or
// hexadecimal digits after '$'. Anything else, an empty text, or a value that
// does not fit in 32 signed bits is invalid.
std::optional<std::int32_t> ReadNumber(std::string_view text);

// Prints the banner, dispatches "/CONFIG", checks arguments 1 to 3 and the
// work directory, or ends the program.
void ParseCommandLine();

// Reads and checks the node argument; gives 0..255 or ends the program.
std::uint16_t ValidateNode();

// True when the name is not empty and the file opens read/write and closes.
bool FileExists(const Text& name);

}  // namespace tandem
