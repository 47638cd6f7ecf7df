/*
 * Sorts the command line into three outcomes and prints the text belonging to two of them; with no
 * arguments it prints nothing and leaves the caller to go on to the patch. The help and version
 * switches count only as the sole argument, so a second argument turns either into a refusal.
 */
#include "options.h"

#include <string>
#include <string_view>

namespace tandem::actfix {
namespace {

constexpr std::string_view kUsage = "Usage: actfix [--help | --version]\n";

constexpr std::string_view kHelp =
    "Usage: actfix [--help | --version]\n"
    "\n"
    "Gives every personal action in GAB's user file USERS.GAB, in the current\n"
    "directory, the %m token: a second or third text that is not empty, not\n"
    "\"N/A\" and holds neither %m nor %M gets %m in front, and the action's first\n"
    "text a note saying so. Run it once, in GAB's directory, while no users are\n"
    "in GAB; the file is locked for the run. A second run changes nothing.\n"
    "\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit: 0 done, 1 USERS.GAB cannot be opened, is locked or fails part way,\n"
    "2 an argument. More in man actfix.\n";

}  // namespace

Invocation ReadArguments(int count, const char* const* arguments, Console& console) {
  // Comes before arguments[0] is read: with a count of 0 there may be only argv's closing null
  // there.
  if (count == 0) return Invocation::kPatch;
  const std::string_view first = arguments[0];
  if (count == 1 && (first == "--help" || first == "-h")) {
    console.Out(kHelp);
    return Invocation::kAnswered;
  }
  if (count == 1 && (first == "--version" || first == "-V")) {
    console.Out("ACTFIX (Tandem) " ACTFIX_VERSION "\n");
    return Invocation::kAnswered;
  }
  // Names the first argument even when a later one is surplus: "--help x" reports --help.
  console.Err("actfix: takes no arguments: " + std::string(first) + "\n");
  console.Err(kUsage);
  return Invocation::kRefused;
}

}  // namespace tandem::actfix
