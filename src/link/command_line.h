// The command line: its run-time values, read once at start-up, and the
// checks with their exact messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/link_config.h"
#include "base/run_time_values.h"

namespace tandem {

// The exit code of every command-line and work-directory error.
inline constexpr int kCommandLineErrorExitCode = 2;

// The arguments as the shell passed them, without the program name; the
// start-up owns them and hands them to each step that reads them.
using Arguments = std::vector<std::string>;
// Argument n, counted from 1; empty when fewer were given.
std::string Argument(const Arguments& arguments, std::size_t n);

// Reads a whole number: an optional sign, then decimal digits, or
// hexadecimal digits after '$'. Anything else, an empty text, or a value that
// does not fit in 32 signed bits is invalid.
std::optional<std::int32_t> ReadNumber(std::string_view text);

// Answers --help, --version and "/config --export|--import FILE" (see
// sysop_options.h), prints the banner, dispatches "/CONFIG" (both on
// `config`, the start-up's settings), checks arguments 1 to 3 and the work
// directory and sets comPort, linkedBbsName and workPath, or ends the
// program.
void ParseCommandLine(const Arguments& arguments, LinkConfigRecord& config, RunTimeValues& values);

// Reads and checks the node argument; gives 0..255 or ends the program.
std::uint16_t ValidateNode(const Arguments& arguments);

}  // namespace tandem
