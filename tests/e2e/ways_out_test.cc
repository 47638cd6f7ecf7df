// The real tandem on a pseudo-terminal console, linked over a
// pseudo-terminal line to a gabsim directory: lines both ways, every way
// out with its exit code and the presence byte it leaves, and an idle link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/byte_stream.h"
#include "support/child_process.h"
#include "support/link_setup.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/tandem_program.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

using test::kActivated;
using test::kDeactivated;
using test::PtyProcess;

constexpr const char* kLeftFullScreen = "\x1b[?1049l";

// Tandem on its console, linked as node 4.
struct OnConsole {
  explicit OnConsole(const test::Environment& extra = {}) : tandem(Options(link, extra)) {}
  static PtyProcess::Options Options(const test::LinkSetup& link, const test::Environment& extra) {
    PtyProcess::Options options;
    options.argv = link.Argv();
    options.environment = link.Env();
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    return options;
  }
  // Linked, the status screen up, the other nodes' queues drained.
  bool Linked() {
    if (!link.line.ReceiveUntil(kActivated) || !tandem.ReadUntilContains("Sent")) return false;
    link.gab.Read(1);
    link.gab.Read(3);
    return true;
  }
  // What the sysop's terminal showed after the full screen was last left.
  std::string AfterFullScreen() const {
    const std::string& out = tandem.Output();
    std::size_t left = out.rfind(kLeftFullScreen);
    return left == std::string::npos ? std::string() : out.substr(left);
  }
  bool QueueHolds(int node, const std::string& fragment) const {
    for (const std::string& message : link.gab.Read(node))
      if (message.find(fragment) != std::string::npos) return true;
    return false;
  }

  test::LinkSetup link;
  PtyProcess tandem;
};

struct WayOut {
  const char* id;    // the test's name
  int signal;        // sent to the program first, when not 0
  const char* keys;  // typed on the console then, when given
  int exitCode;
  int presence;
  bool leavingSteps;  // the deactivation line and type 24
  const char* closing;
};
void PrintTo(const WayOut& w, std::ostream* out) { *out << w.id; }

const WayOut kWaysOut[] = {
    {"Esc", 0, "\x1b", 0, 0, true, "Tandem v2.00 ended."},
    {"Sigterm", SIGTERM, nullptr, 0, 0, true, "Tandem v2.00 ended."},
    {"Sighup", SIGHUP, nullptr, 0, 0, true, "Tandem v2.00 ended."},
    {"Sigquit", SIGQUIT, nullptr, 0, 0, true, "Tandem v2.00 ended."},
    {"Sigxcpu", SIGXCPU, nullptr, 0, 0, true, "Tandem v2.00 ended."},
    {"Sigpwr", SIGPWR, nullptr, 0, 0, true, "Tandem v2.00 ended."},
    {"CtrlC", 0, "\x03", 255, 1, false, "^C"},
    {"Sigabrt", SIGABRT, nullptr, 3, 0, false, "Tandem Fatal Run-Time Error #216"},
    {"Sigsys", SIGSYS, nullptr, 3, 0, false, "Tandem Fatal Run-Time Error #216"},
    {"Sigusr1IgnoredThenEsc", SIGUSR1, "\x1b", 0, 0, true, "Tandem v2.00 ended."},
    {"Sigusr2IgnoredThenEsc", SIGUSR2, "\x1b", 0, 0, true, "Tandem v2.00 ended."},
    {"SigalrmIgnoredThenEsc", SIGALRM, "\x1b", 0, 0, true, "Tandem v2.00 ended."},
    {"SigpipeIgnoredThenEsc", SIGPIPE, "\x1b", 0, 0, true, "Tandem v2.00 ended."},
};

class EachWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(EachWayOut, EndsWithItsExitCodeAndPresenceByte) {
  const WayOut& c = GetParam();
  testing::ScratchDir locks;
  OnConsole run(test::Environment{{"TANDEM_LOCK_DIR", locks.Path()}});
  ASSERT_TRUE(run.Linked()) << run.tandem.Output();
  EXPECT_EQ(run.link.gab.Presence(4), 1);
  // The line's UUCP lock is held while linked and gone on every way out.
  const std::string lock = locks / ("LCK..pts_" + std::filesystem::path(run.link.line.LinePath()).filename().string());
  EXPECT_TRUE(std::filesystem::exists(lock));
  if (c.signal != 0) run.tandem.Signal(c.signal);
  if (c.keys != nullptr) run.tandem.Write(c.keys);
  EXPECT_EQ(run.tandem.WaitForExit(20000), c.exitCode);
  EXPECT_EQ(run.link.gab.Presence(4), c.presence);
  run.link.line.ReceiveFor(50);
  EXPECT_EQ(test::Occurrences(run.link.line.Received(), kDeactivated), c.leavingSteps ? 1u : 0u);
  EXPECT_EQ(run.QueueHolds(1, "\"type\":24,"), c.leavingSteps);
  EXPECT_NE(run.AfterFullScreen().find(c.closing), std::string::npos) << run.tandem.Output();
  // The terminal is the sysop's again: echo and line editing back.
  EXPECT_EQ(run.tandem.Modes().c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
  EXPECT_FALSE(std::filesystem::exists(lock));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, EachWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.id); });

// Every ending after the arrival: the departure posted, the node released,
// exit 0 (or `code`). `queued` is true when Alice's queue still holds the
// arrival.
void ExpectDeparted(test::LinkSetup& link, std::optional<int> exitCode, bool queued = false, int code = 0) {
  EXPECT_EQ(exitCode, code);
  EXPECT_EQ(link.gab.Presence(4), 0);
  bool arrived = false, departed = false;
  for (const std::string& message : link.gab.Read(1)) {
    arrived = arrived || message.find("\"type\":2,") != std::string::npos;
    departed = departed || message.find("\"type\":24,") != std::string::npos;
  }
  EXPECT_EQ(arrived, queued);
  EXPECT_TRUE(departed) << "GAB's users see the link leave";
}

TEST(WaysOut, AStandardOutputWhoseReaderHasGoneEndsTheLinkAsAHangUpDoes) {
  test::LinkSetup link;
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  test::ServiceProcess tandem(link.Argv(), link.Env(), out[1]);
  ::close(out[1]);
  // The reader takes the first lines (the link's start), then goes, as
  // `| head` does.
  std::string read;
  while (read.find("Activated") == std::string::npos) {
    pollfd in{out[0], POLLIN, 0};
    ASSERT_GT(::poll(&in, 1, 20000), 0) << read;
    char bytes[512];
    ssize_t n = ::read(out[0], bytes, sizeof bytes);
    ASSERT_GT(n, 0) << read;
    read.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // The next line shown has nowhere to go.
  link.gab.Gab({"post", "DIR", "1", "1", "anyone there?", "--to", "4"});
  ExpectDeparted(link, tandem.WaitForExit(), true);
}

TEST(WaysOut, AnEndAskedForDuringTheStartAfterTheArrivalPostsTheDeparture) {
  // No DONTSHOW.TXT: the start pauses 5 s on its notice, after the arrival.
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::LinkSetup link;
    std::filesystem::remove(link.program.Directory() + "/DONTSHOW.TXT");
    test::ServiceProcess tandem(link.Argv(), link.Env());
    ASSERT_TRUE(tandem.WaitForOut("All text will be shown.")) << tandem.Out();
    tandem.Signal(signal);
    ExpectDeparted(link, tandem.WaitForExit(), true);
    EXPECT_EQ(test::Occurrences(tandem.Out(), "Tandem v2.00 ended."), 1u) << tandem.Out();
  }
}

TEST(WaysOut, EveryWaitForAKeyEndsOnARequestedEndOrAHungUpTerminal) {
  // The rename field (L) is open, something typed into it, when the end
  // comes; it ends as ESC would: the old name stays.
  struct Case {
    const char* name;
    void (*end)(PtyProcess& tandem);
  } cases[] = {
      {"the terminal goes away", [](PtyProcess& tandem) { tandem.HangUp(); }},
      {"SIGTERM", [](PtyProcess& tandem) { tandem.Signal(SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnConsole run;
    ASSERT_TRUE(run.Linked()) << run.tandem.Output();
    run.tandem.Write("LZed");
    test::VtermScreen screen;
    screen.Feed(run.tandem.Output());
    ASSERT_TRUE(run.tandem.ReadUntil([&](std::string_view bytes) {
      screen.Feed(bytes);
      return screen.Row(20).find("Zed") != std::string::npos;
    })) << run.tandem.Output();
    c.end(run.tandem);
    ExpectDeparted(run.link, run.tandem.WaitForExit(20000));
    EXPECT_FALSE(run.QueueHolds(3, "Zed")) << "the new name was never taken";
  }
}

TEST(WaysOut, TheSysopsShellGivesTheTerminalBackAndGivesWayToARequestedEnd) {
  struct Case {
    const char* name;
    const char* shell;
    // What ends the shell, then how the link is ended.
    const char* typedInShell;
    int signal;
  } cases[] = {
      // An interactive bash takes the terminal for its own process group;
      // killed, it never gives it back.
      {"the shell killed", "/bin/bash", "kill -9 $$\r", 0},
      {"SIGTERM while the shell runs", "/bin/sh", nullptr, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnConsole run(test::Environment{{"COMSPEC", c.shell}});
    ASSERT_TRUE(run.Linked()) << run.tandem.Output();
    run.tandem.Write("$");
    ASSERT_TRUE(run.tandem.ReadUntilContains("Type EXIT to return to Tandem...")) << run.tandem.Output();
    if (c.typedInShell != nullptr) {
      run.tandem.Write(c.typedInShell);
      // The status screen is back: Tandem's keys must reach it now.
      const std::size_t before = run.tandem.Output().size();
      ASSERT_TRUE(run.tandem.ReadUntil([&](std::string_view) {
        return run.tandem.Output().find("Exits Tandem", before) != std::string::npos;
      })) << run.tandem.Output();
      run.tandem.Write("\x1b");
    } else {
      run.tandem.Signal(c.signal);
    }
    ExpectDeparted(run.link, run.tandem.WaitForExit(20000));
  }
}

TEST(WaysOut, TheSettingsEditorWithoutATerminalSaysSoAndEnds) {
  test::TandemProgram program;
  test::ServiceProcess tandem({program.Path(), "/config"}, {});
  EXPECT_EQ(tandem.WaitForExit(), 2);
  EXPECT_NE(tandem.Out().find("The configuration editor needs a terminal"), std::string::npos) << tandem.Out();
  EXPECT_TRUE(program.Unchanged());
}

TEST(WaysOut, ALinkWhoseStandardInputIsNoTerminalTakesTheKeysOfItsTerminal) {
  test::LinkSetup link;
  PtyProcess::Options options = OnConsole::Options(link, {});
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null"};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  PtyProcess tandem(options);
  ASSERT_TRUE(link.line.ReceiveUntil(kActivated)) << tandem.Output();
  ASSERT_TRUE(tandem.ReadUntilContains("Sent")) << tandem.Output();
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(20000), 0);
  EXPECT_EQ(link.gab.Presence(4), 0);
}

TEST(WaysOut, ALinkWithNoKeysAnywhereSaysSoAndEndsWhenItsTerminalGoes) {
  // Standard input /dev/null and no controlling terminal (a session of its
  // own), the screen still a terminal; `timeout` ends a Tandem that stays.
  test::LinkSetup link;
  PtyProcess::Options options = OnConsole::Options(link, {});
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec setsid -w timeout 60 \"$0\" \"$@\" </dev/null"};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  PtyProcess tandem(options);
  ASSERT_TRUE(tandem.ReadUntilContains("No keys: standard input is not a terminal; SIGTERM ends the link."))
      << tandem.Output();
  ASSERT_TRUE(link.line.ReceiveUntil(kActivated)) << tandem.Output();
  link.gab.Read(1);
  // The terminal goes; the next line shown has nowhere to go.
  tandem.HangUp();
  link.gab.Gab({"post", "DIR", "3", "1", "anyone there?", "--to", "4"});
  EXPECT_TRUE(test::Eventually([&] { return link.gab.Presence(4) == 0; }));
  bool departed = false;
  EXPECT_TRUE(test::Eventually([&] {
    for (const std::string& message : link.gab.Read(1)) departed = departed || message.find("\"type\":24,") != std::string::npos;
    return departed;
  }));
}

TEST(WaysOut, ASecondTandemOnARunningLinksNodeIsRefusedBeforeItChangesAnything) {
  OnConsole run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Output();
  const std::string record = testing::ReadFileBytes(run.link.gab / "NODEIDX.TCH");
  // A message waits in the first link's queue while the second starts.
  run.link.gab.Gab({"post", "DIR", "1", "1", "still there?", "--to", "4"});
  testing::ChildOptions options;
  options.environment = {{"TANDEM_COM1", "/nonexistent/ttyS9"}};
  const std::vector<std::string> argv = run.link.Argv();
  testing::ChildResult second =
      testing::RunChild(run.link.program.Path(), std::vector<std::string>(argv.begin() + 1, argv.end()), options);
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.out.find("Node 4 is in use by another Tandem!"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("Logging onto GAB"), std::string::npos) << "it never joined";
  EXPECT_EQ(testing::ReadFileBytes(run.link.gab / "NODEIDX.TCH"), record);
  EXPECT_EQ(run.link.gab.Presence(4), 1);
  // The first link still gets what GAB queues for it.
  EXPECT_TRUE(run.link.line.ReceiveUntil("[From Alice: still there?]\r")) << run.link.line.Received();
  run.tandem.Write("\x1b");
  EXPECT_EQ(run.tandem.WaitForExit(20000), 0);
}

TEST(WaysOut, AMissingLineEndsWithExitCodeOneThePresenceByteBackAtZeroAndTheDeparture) {
  OnConsole run(test::Environment{{"TANDEM_COM1", "/nonexistent/ttyS9"}});
  const std::optional<int> exitCode = run.tandem.WaitForExit(20000);
  EXPECT_NE(run.tandem.Output().find("Fossil driver is not loaded."), std::string::npos) << run.tandem.Output();
  EXPECT_NE(run.tandem.Output().find("/nonexistent/ttyS9"), std::string::npos) << "the reason names the line";
  ExpectDeparted(run.link, exitCode, true, 1);
}

TEST(WaysOut, AFatalRunTimeErrorGivesTheReportExitCodeThreeAndThePresenceByteBackAtZero) {
  // Bob is present, but his MIX file goes once the link runs: the next
  // line from the far side cannot be posted to him.
  testing::ScratchDir locks;
  OnConsole run(test::Environment{{"TANDEM_LOCK_DIR", locks.Path()}});
  ASSERT_TRUE(run.Linked()) << run.tandem.Output();
  EXPECT_FALSE(std::filesystem::is_empty(locks.Path()));
  std::filesystem::remove(run.link.gab / "MIX00003.TCH");
  run.link.line.Send("to everyone\r");
  EXPECT_EQ(run.tandem.WaitForExit(20000), 3);
  const std::string report = run.AfterFullScreen();
  EXPECT_NE(report.find("Tandem Fatal Run-Time Error #2"), std::string::npos) << run.tandem.Output();
  EXPECT_NE(report.find("Description: File not found."), std::string::npos);
  EXPECT_NE(run.tandem.Output().find("MIX00003.TCH: No such file or directory"), std::string::npos)
      << "which file, and why";
  EXPECT_TRUE(run.QueueHolds(1, "\"type\":24,")) << "the departure, where GAB's files allow it";
  EXPECT_EQ(run.link.gab.Presence(4), 0);
  EXPECT_TRUE(std::filesystem::is_empty(locks.Path())) << "the line's lock is given back";
}

TEST(WaysOut, LinesGoBothWaysExactly) {
  OnConsole run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Output();
  // A line typed on the far side is the same record in every other node's queue.
  run.link.line.Send("hello GAB\r\n");
  const std::string expected =
      R"({"slot":0,"recordSize":309,"type":23,"senderNode":4,"targetNode":-1,"word8":0,)"
      R"("senderName":"Far BBS","text":"hello GAB","channel":1,"minSecurity":0,)"
      R"("word303":-1,"word305":0,"word307":0})";
  std::vector<std::string> alice;
  ASSERT_TRUE(test::Eventually([&] {
    for (const std::string& message : run.link.gab.Read(1)) alice.push_back(message);
    return !alice.empty();
  }));
  EXPECT_EQ(alice, (std::vector<std::string>{expected}));
  EXPECT_EQ(run.link.gab.Read(3), (std::vector<std::string>{expected}));
  // What GAB's nodes queue for the link comes out as the framed sentences.
  const std::size_t before = run.link.line.Received().size();
  run.link.gab.Gab({"post", "DIR", "1", "1", "hi from ^Bthe harbour", "--to", "4"});
  run.link.gab.Gab({"post", "DIR", "3", "9", "Smiling, %m waves at %y", "--to", "4", "--target", "1"});
  ASSERT_TRUE(run.link.line.ReceiveUntil("[Smiling, Bob waves at Alice]\r"));
  EXPECT_EQ(run.link.line.Received().substr(before), "[From Alice: hi from the harbour]\r[Smiling, Bob waves at Alice]\r");
  run.tandem.Write("\x1b");
  EXPECT_EQ(run.tandem.WaitForExit(20000), 0);
}

TEST(WaysOut, AnIdleLinkUsesUnderOnePercentOfACore) {
  if (!test::kCpuFiguresChecked) GTEST_SKIP() << "CPU figures are checked in the plain build";
  OnConsole run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Output();
  // CPU time consumed by an idle link over three of its one-second checks
  // for GAB's messages, to the nanosecond.
  const double share = test::CoreShareOver(run.tandem.Pid(), std::chrono::milliseconds(3000));
  EXPECT_GE(share, 0);
  EXPECT_LT(share, 0.01);
  run.tandem.Write("\x1b");
  EXPECT_EQ(run.tandem.WaitForExit(20000), 0);
}

}  // namespace
}  // namespace tandem
