// gabsim, the GAB stand-in: plays and inspects GAB's side of a work
// directory with the same formats, locks and order of steps as Tandem, so
// it can run beside a live Tandem (tests, the demo, a sysop looking into a
// live directory).
//
//   gabsim init DIR [--nodes N]
//   gabsim join DIR NODE HANDLE [--female] [--channel C]
//   gabsim leave DIR NODE
//   gabsim post DIR NODE TYPE TEXT [--to NODE] [--name NAME] [--target R]
//   gabsim read DIR NODE [--json]
//   gabsim who DIR
//   gabsim show DIR NODE [--json]
//   gabsim users add DIR HANDLE [TEXT ...]
//   gabsim users list DIR
//
// Exit codes: 0 done, 1 a missing directory or file (or a failed file
// access), 2 bad arguments (with the usage line).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tandem::gabsim {

inline constexpr const char* kUsage =
    "usage: gabsim init DIR [--nodes N] | join DIR NODE HANDLE [--female] [--channel C] | leave DIR NODE | "
    "post DIR NODE TYPE TEXT [--to NODE] [--name NAME] [--target R] | read DIR NODE [--json] | who DIR | "
    "show DIR NODE [--json] | users add DIR HANDLE [TEXT ...] | users list DIR";

// Runs one command line (the arguments after the program name) on the
// installed platform files and clock; gives the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tandem::gabsim
