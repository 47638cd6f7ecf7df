// The options a Linux sysop expects of a command-line tool, taken before the
// banner: --help and --version, and the settings moved in and out of the
// program file with "/config --export FILE" and "/config --import FILE".
#pragma once

#include "base/link_config.h"
#include "link/command_line.h"

namespace tandem {

// Answers argument 1 (and 2 after "/config") when it asks for one of these
// and ends the program; returns when the command line is an ordinary one.
// The settings moved are `config`'s.
void AnswerSysopOptions(const Arguments& arguments, LinkConfigRecord& config);

}  // namespace tandem
