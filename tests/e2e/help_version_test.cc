// --help and --version of the built programs: a Linux help and the version on
// standard output, exit 0, nothing else done; a wrong command line keeps its
// usage and its exit code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tandem {
namespace {

using testing::ChildResult;
using testing::RunChild;

// The path points into the build directory, so RunChild starts the programs just built and not an
// installed copy that the search path might find.
std::string Built(const std::string& program) { return std::string(TANDEM_BUILD_DIR) + "/" + program; }

TEST(HelpAndVersion, PrintAndEndWithZero) {
  // One list serves both the long and the short option, so the two must satisfy the same texts.
  // After the first entry, each text is looked for in the whole output on its own, so the order of
  // the entries is free.
  const std::vector<std::string> tandemHelp = {
      "Usage: tandem COMPORT BBS-NAME WORK-PATH NODE\n", "tandem /config [--export FILE | --import FILE]",
      "TANDEM_COM<n>", "/dev/ttyUSB0@19200", "tcp:HOST:PORT", "telnet:HOST:PORT", "rfc2217:HOST:PORT", "listen:ADDR:PORT",
      ",utf8 ,latin1", "code page 437 (,cp437, the default)",
      "irc://NICK@HOST[:PORT]/CHANNEL", "TANDEM_CHAT<n>", "TANDEM_IRC_PASSWORD", "TANDEM_IRC_CA", "/dev/serial/by-id/", "TERM", "LC_CTYPE", "TZ",
      "COMSPEC, SHELL", "man tandem"};
  const std::vector<std::string> gabsimHelp = {"Usage: gabsim COMMAND DIR", "init DIR", "users add DIR HANDLE",
                                               "users list DIR", "man gabsim"};
  const std::vector<std::string> actfixHelp = {"Usage: actfix [--help | --version]", "USERS.GAB", "man actfix"};
  struct Case {
    std::string program;
    std::string argument;
    std::vector<std::string> outHolds;  // the first one starts it
  } cases[] = {
      {"tandem", "--help", tandemHelp},       {"tandem", "-h", tandemHelp},
      {"tandem", "--version", {"Tandem v2.00\n"}}, {"tandem", "-V", {"Tandem v2.00\n"}},
      {"gabsim", "--help", gabsimHelp},       {"gabsim", "-h", gabsimHelp},
      {"gabsim", "--version", {"gabsim (Tandem) v2.00\n"}}, {"gabsim", "-V", {"gabsim (Tandem) v2.00\n"}},
      {"actfix", "--help", actfixHelp},       {"actfix", "-h", actfixHelp},
      {"actfix", "--version", {"ACTFIX (Tandem) v2.00\n"}}, {"actfix", "-V", {"ACTFIX (Tandem) v2.00\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.argument);
    ChildResult result = RunChild(Built(c.program), {c.argument});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with(c.outHolds.front())) << result.out;
    for (const std::string& text : c.outHolds) EXPECT_NE(result.out.find(text), std::string::npos) << text;
    // A single text is taken as the complete output: for --version, one more line after "Tandem
    // v2.00\n" fails here although the checks above pass. A help list cut down to one entry would
    // be held to this too.
    if (c.outHolds.size() == 1) {
      EXPECT_EQ(result.out, c.outHolds.front());
    }
    // Readable on an 80-column terminal.
    std::istringstream lines(result.out);
    // getline drops the newline, so a line of 80 bytes passes and one of 81 fails. Bytes are
    // counted, not columns: a UTF-8 character outside ASCII counts more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// Several rows are near misses of real options (--helpx, -H, help, --versions), so matching by
// prefix or without regard to case would show up here.
TEST(HelpAndVersion, WrongCommandLinesKeepTheirAnswers) {
  const std::string banner = "\nTandem v2.00 - Links GAB to another teleconference over the modem!\n\n";
  const std::string usage =
      "Command line parameter(s) missing!\n\nUsage: TANDEM <comport> <BBS Name> <work path> <node>\n";
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int exitCode;
    std::string outStart;
    std::string err;
  } cases[] = {
      {"tandem", {"--helpx"}, 2, banner + usage, ""},
      {"tandem", {"-H"}, 2, banner + usage, ""},
      {"tandem", {"help"}, 2, banner + usage, ""},
      {"tandem", {"/config", "--export"}, 2, "", "tandem: --export takes one FILE (tandem --help)\n"},
      {"tandem", {"/config", "--import", "a", "b"}, 2, "", "tandem: --import takes one FILE (tandem --help)\n"},
      {"gabsim", {"--versions"}, 2, "", "gabsim: unknown command --versions\n"},
  };
  for (const Case& c : cases) {
    // Each row needs at least one argument for this index. Both /config rows get the same trace;
    // the expected error text tells them apart.
    SCOPED_TRACE(c.program + " " + c.arguments[0]);
    ChildResult result = RunChild(Built(c.program), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    // Any output starts with an empty string, so the check above proves nothing for these rows;
    // standard output must be compared as a whole.
    if (c.outStart.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
  }
}

}  // namespace
}  // namespace tandem
