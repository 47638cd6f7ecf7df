// "/config --export FILE" and "/config --import FILE": the settings of this
// program file moved out to a small text file and back in.
#pragma once

#include <string>

#include "base/link_config.h"

namespace tandem {

// Writes the settings the program was started with to `path`, replacing a
// file that is there. False, with the reason on standard error, when it
// cannot be written.
bool ExportSettings(const LinkConfigRecord& config, const std::string& path);

// Reads `path`, checks every value against the editor's ranges and, when all
// hold, saves them into the program file as the editor's Y does. False, with
// the reason on standard error and the program file untouched, when the file
// cannot be read or a value is refused. The settings read become `config`.
bool ImportSettings(LinkConfigRecord& config, const std::string& path);

}  // namespace tandem
