// "/config --export FILE" and "/config --import FILE": the settings of this
// program file moved out to a small text file and back in.
#pragma once

#include <string>

namespace tandem {

// Writes the settings the program was started with to `path`, replacing a
// file that is there. False, with the reason on standard error, when it
// cannot be written.
bool ExportSettings(const std::string& path);

// Reads `path`, checks every value against the editor's ranges and, when all
// hold, saves them into the program file as the editor's Y does. False, with
// the reason on standard error and the program file untouched, when the file
// cannot be read or a value is refused.
bool ImportSettings(const std::string& path);

}  // namespace tandem
