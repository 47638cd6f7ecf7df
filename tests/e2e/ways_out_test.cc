// The real tandem on a pseudo-terminal console, linked over a
// pseudo-terminal line to a gabsim directory: lines both ways, every way
// out with its exit code and the presence byte it leaves, and an idle link.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"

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
  const char* keys;  // typed on the console, else
  int signal;        // sent to the program
  int exitCode;
  int presence;
  bool leavingSteps;  // the deactivation line and type 24
  const char* closing;
};
void PrintTo(const WayOut& w, std::ostream* out) { *out << w.id; }

const WayOut kWaysOut[] = {
    {"Esc", "\x1b", 0, 0, 0, true, "Tandem v2.00 ended."},
    {"Sigterm", nullptr, SIGTERM, 0, 0, true, "Tandem v2.00 ended."},
    {"Sighup", nullptr, SIGHUP, 0, 0, true, "Tandem v2.00 ended."},
    {"CtrlC", "\x03", 0, 255, 1, false, "^C"},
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
  if (c.keys != nullptr) {
    run.tandem.Write(c.keys);
  } else {
    run.tandem.Signal(c.signal);
  }
  EXPECT_EQ(run.tandem.WaitForExit(20000), c.exitCode);
  EXPECT_EQ(run.link.gab.Presence(4), c.presence);
  run.link.line.ReceiveFor(50);
  EXPECT_EQ(test::Occurrences(run.link.line.Received(), kDeactivated), c.leavingSteps ? 1u : 0u);
  EXPECT_EQ(run.QueueHolds(1, "\"type\":24,"), c.leavingSteps);
  EXPECT_NE(run.AfterFullScreen().find(c.closing), std::string::npos) << run.tandem.Output();
  EXPECT_FALSE(std::filesystem::exists(lock));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, EachWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.id); });

TEST(WaysOut, AMissingLineEndsWithExitCodeOneAndThePresenceByteBackAtZero) {
  OnConsole run(test::Environment{{"TANDEM_COM1", "/nonexistent/ttyS9"}});
  EXPECT_EQ(run.tandem.WaitForExit(20000), 1);
  EXPECT_NE(run.tandem.Output().find("Fossil driver is not loaded."), std::string::npos) << run.tandem.Output();
  EXPECT_NE(run.tandem.Output().find("/nonexistent/ttyS9"), std::string::npos) << "the reason names the line";
  EXPECT_EQ(run.link.gab.Presence(4), 0);
  EXPECT_TRUE(run.QueueHolds(1, "\"type\":2,")) << "it had joined";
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
  // CPU time consumed over 10 s of an idle link.
  const double share = test::CoreShareOver(run.tandem.Pid(), 10);
  EXPECT_GE(share, 0);
  EXPECT_LT(share, 0.01);
  run.tandem.Write("\x1b");
  EXPECT_EQ(run.tandem.WaitForExit(20000), 0);
}

}  // namespace
}  // namespace tandem
