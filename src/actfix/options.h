// ACTFIX's command line: none is needed. --help and --version print and
// touch nothing; any other argument is refused, so that a typing slip never
// rewrites the user file.
#pragma once

#include "patch.h"

namespace tandem::actfix {

enum class Invocation {
  kPatch,    // no arguments: patch USERS.GAB
  kAnswered, // --help or --version was printed: exit 0
  kRefused,  // anything else: the usage on standard error, exit 2
};

inline constexpr int kUsageExitCode = 2;

// Reads the arguments after the program name; prints the help, the version
// or the usage as they ask.
Invocation ReadArguments(int count, const char* const* arguments, Console& console);

}  // namespace tandem::actfix
