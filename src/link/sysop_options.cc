/*
 * Answers the command lines that ask for help, the version or a settings transfer, and ends the
 * program with an exit code for each; control comes back to the caller only for other command
 * lines. The first argument is tested for help, then the version, then /config, and the config
 * record is passed on only for an export or import. The help text is two fixed tables with the
 * platform's own list of line kinds printed between them.
 */
#include "link/sysop_options.h"

#include <string>

#include "base/version.h"
#include "config/settings_transfer.h"
#include "display/text_codes.h"
#include "link/command_line.h"
#include "platform/line/line_name.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

// The last entry is the heading of the list that LineKindsHelp gives, so new help lines belong
// above it; one added at the end would part the heading from its list.
constexpr const char* kHelpBeforeLines[] = {
    "Usage: tandem COMPORT BBS-NAME WORK-PATH NODE",
    "       tandem /config [--export FILE | --import FILE]",
    "       tandem --help | --version",
    "",
    "Joins the GAB teleconference in WORK-PATH as node NODE and links it to a",
    "teleconference on another BBS over a serial line, the network or an IRC",
    "channel. ESC ends the link.",
    "",
    "  COMPORT     the COM port n: its line is TANDEM_COM<n>, else /dev/ttyS<n-1>",
    "  BBS-NAME    the BBS at the other end, up to 30 characters (quote blanks)",
    "  WORK-PATH   GAB's work directory, holding NODEIDX.TCH and NODEIDX2.TCH",
    "  NODE        the node Tandem takes in GAB, 0 to 255 (hexadecimal after $)",
    "  /config     edit the settings stored inside this program file",
    "  --export FILE  write those settings to FILE, one \"Name = value\" a line",
    "  --import FILE  check the settings in FILE and save them into this file",
    "  -h, --help     show this help",
    "  -V, --version  show the version",
    "",
    "A line (TANDEM_COM<n>=LINE) is one of:",
};

// After each kind of line's own lines of help.
constexpr const char* kHelpAfterLines[] = {
    "",
    "Environment:",
    "  TANDEM_COM<n>              the line of COM port n",
    "  TANDEM_CHAT<n>             the connect script of COM port n's line",
    "  TANDEM_IRC_PASSWORD[_FILE] the IRC server's password, or a file holding it",
    "  TANDEM_IRC_CA              the CA file an ircs:// server is checked against",
    "  TANDEM_IRC_RATE            BURST/MS: the pace of lines to an IRC server",
    "  TANDEM_LIVENESS            seconds to find a silent far side in (180)",
    "  TANDEM_RETRY               FIRST/CAP: seconds between tries of a lost line",
    "  TANDEM_HOLD                LINES/SECONDS held while down (100/120; 0 none)",
    "  TANDEM_LOG, TANDEM_TRACE   a log of the traffic; every line byte in hex",
    "  TANDEM_DONTSHOW            the list of far lines only shown, never posted",
    "  TANDEM_LOCK_DIR            where UUCP lock files go (/var/lock)",
    "  TANDEM_METRICS             [ADDR:]PORT: /metrics and /healthz served there",
    "  TANDEM_NO_CHANGE_EVENTS    look at GAB's flags each CheckDelay only",
    "  TERM                       the terminal's terminfo entry",
    "  LANG, LC_ALL, LC_CTYPE     UTF-8 glyphs when the locale is UTF-8",
    "  TZ                         the zone of the node record's time stamp",
    "  COMSPEC, SHELL             the sysop's shell ($ or Alt-J)",
    "",
    "Exit: 0 done, 1 no line, 2 command line or work directory, 3 fatal error,",
    "255 Ctrl-C. More in man tandem.",
};

// Compares exactly, case included: -V asks for the version, while -v matches nothing here and is
// left to the caller.
bool IsOneOf(const std::string& argument, const char* shortForm, const char* longForm) {
  return argument == shortForm || argument == longForm;
}

}  // namespace

void AnswerSysopOptions(const Arguments& arguments, LinkConfigRecord& config) {
  platform::Console& console = platform::TheConsole();
  const std::string first = Argument(arguments, 1);
  // Only argument 1 counts, so "--help" followed by other words still shows the help. The code
  // below relies on EndProgram not returning.
  if (IsOneOf(first, "-h", "--help")) {
    for (const char* line : kHelpBeforeLines) console.WriteLine(line);
    for (std::string_view line : platform::LineKindsHelp()) console.WriteLine(line);
    for (const char* line : kHelpAfterLines) console.WriteLine(line);
    EndProgram(0);
  }
  if (IsOneOf(first, "-V", "--version")) {
    console.WriteLine("Tandem " TANDEM_VERSION);
    EndProgram(0);
  }
  // Case is ignored for this word alone, so /Config and /CONFIG both match, but --EXPORT does not
  // match below.
  if (UpperCase(Text(first)) != "/CONFIG") return;
  const std::string option = Argument(arguments, 2);
  // A plain /config, or one followed by another word, goes back to the caller.
  if (option != "--export" && option != "--import") return;
  // The three are /config, the option and FILE. A fourth argument is refused rather than ignored,
  // and so is an empty FILE, as in --export "".
  if (arguments.size() != 3 || Argument(arguments, 3).empty()) {
    console.WriteErrorLine("tandem: " + option + " takes one FILE (tandem --help)");
    EndProgram(kCommandLineErrorExitCode);
  }
  // The option is one of the two by now, so whatever is not --export is --import.
  const bool done = option == "--export" ? ExportSettings(config, Argument(arguments, 3))
                                         : ImportSettings(config, Argument(arguments, 3));
  EndProgram(done ? 0 : kCommandLineErrorExitCode);
}

}  // namespace tandem
