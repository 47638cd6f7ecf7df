// The whole link in-process: bytes on a fake line, scripted keys, a fake
// clock, and a real work directory with GAB's side played by gabsim.
#include "link/relay_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/keys.h"
#include "display/suppression.h"
#include "platform/system/change_watch_linux.h"
#include "platform/system/signals.h"
#include "support/link_node.h"

namespace tandem {
namespace {

using keys::kEsc;

// Counts the turns of each checking-delay wait: a fake line that notes, at
// every pass's status call, how many time slices were given away so far.
class PassCountingFossil : public platform::FakeFossil {
 public:
  explicit PassCountingFossil(platform::FakeInterrupts& interrupts) : interrupts_(interrupts) {}
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilStatus && incoming.empty()) {
      slicesAtIdlePass.push_back(interrupts_.calls.size());
      if (onIdlePass) onIdlePass(slicesAtIdlePass.size());
    }
    return FakeFossil::Int14(function, character, port);
  }
  std::vector<std::size_t> slicesAtIdlePass;
  std::function<void(std::size_t)> onIdlePass;

 private:
  platform::FakeInterrupts& interrupts_;
};

class RelayLoopTest : public ::testing::Test {
 protected:
  RelayLoopTest() : fossil(link.machine.interrupts) {
    link.Conference();
    platform::Install({&link.machine.files, &link.machine.environment, &link.machine.clock, &link.machine.console,
                       &fossil, &link.machine.keyboard, &link.machine.display, &link.machine.interrupts,
                       &link.machine.runner});
    link.config.CheckDelay = 1;
    link.config.GiveTimeSlices = 1;
    link.config.StripAnsi = 0;
    link.config.ShowBbsName = 1;
    link.config.BbsCommands = 1;
    // One tick passes each time the loop reads the tick count.
    link.machine.clock.ticksPerTicksRead = 1;
    link.link.relay.lastKey = 0;
  }
  ~RelayLoopTest() override { platform::SetTerminationDeferred(false); }

  // Runs the link until the given idle pass, where ESC is pressed.
  void RunUntilEscAtPass(std::size_t pass) {
    fossil.onIdlePass = [&, pass](std::size_t n) {
      if (n == pass) link.machine.keyboard.Type({kEsc});
    };
    RelayLoop(link.link);
  }
  void RunOneIdlePass() { RunUntilEscAtPass(1); }

  // What the far side received, with each line's carriage return as '|'.
  std::string Sent() {
    std::string sent = fossil.sent;
    for (char& c : sent)
      if (c == '\r') c = '|';
    return sent;
  }
  // The tags of the output window's lines shown since the last call (the
  // log lines of a link without a display), and the other console lines.
  std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const std::string& tag : link.TakeTags())
      if (tag != "ended.") tags.push_back(tag);
    return tags;
  }
  std::string ReadQueueOf(int node) { return link.Gab({"read", "DIR", std::to_string(node)}); }

  testing::LinkNode link;
  PassCountingFossil fossil;
};

TEST_F(RelayLoopTest, AnnouncesActivationAndDeactivationAroundTheLink) {
  RunOneIdlePass();
  EXPECT_EQ(Sent(), "|[ Tandem v2.00 Activated ]||[ Tandem v2.00 Deactivated ]|");
  EXPECT_EQ(link.machine.clock.pauses.front(), 100u);
  EXPECT_EQ(link.machine.clock.pauses.back(), 1000u);
  // The closing line is the last console line; type 24 reached the others.
  const std::string& console = link.machine.console.out;
  EXPECT_EQ(console.substr(console.size() - 20), "Tandem v2.00 ended.\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"Sent", "Sent"}));
  const std::string alice = ReadQueueOf(1);
  EXPECT_NE(alice.find("type=24"), std::string::npos);
  EXPECT_NE(alice.find("senderName=\"Tandem v2.00\""), std::string::npos);
}

struct LineCase {
  const char* name;
  std::string received;  // bytes from the far side
  bool showBbsName, stripAnsi;
  std::string expectedQueue;  // fragments of Alice's queue, "" for nothing posted
  std::vector<std::string> expectedTags;
};

TEST_F(RelayLoopTest, EachReceivedLineIsPostedShownOrDroppedAsItEnds) {
  const LineCase cases[] = {
      {"CR LF gives one line", "hello\r\n", true, false, "type=23 senderNode=4 targetNode=-1 word8=0 senderName=\"Harbor BBS\" text=\"hello\"", {"Brod"}},
      {"trailing blanks go", "hi   \r", true, false, "text=\"hi\"", {"Brod"}},
      {"NUL and LF end lines", std::string("a\0b\n", 4), true, false, "text=\"a\"", {"Brod", "Brod"}},
      {"ANSI only is nothing", "\x1b[1;31m  \x1b[0m\r", true, false, "", {}},
      {"ANSI only with stripping", "\x1b[1;31m\x1b[0m\r", true, true, "", {}},
      {"colours kept when not stripping", "\x1b[31mred\r", true, false, "text=\"\\u001b[31mred\"", {"Brod"}},
      {"colours stripped when stripping", "\x1b[31mred\r", true, true, "text=\"red\"", {"Brod"}},
      {"a line ending in ] is only shown", "[ Other Link Activated ]\r", true, false, "", {"Rcvd"}},
      {"] then a sequence is posted", "[ Other ]\x1b[0m\r", true, false, "text=\"[ Other ]\\u001b[0m\"", {"Brod"}},
      {"] ending a sequence is only shown", "hello \x1b[1]\r", true, false, "", {"Rcvd"}},
      {"type 9 without the BBS name", "plain\r", false, false, "type=9 senderNode=4 targetNode=-1 word8=0 senderName=\"\" text=\"plain\"", {"Brod"}},
      {"a title string is not posted", "hi\x1b]2;owned\x07 there\r", true, false, "text=\"hi there\"", {"Brod"}},
      {"a report query is not posted", "\x1b[31mred\x1b[6n\r", true, false, "text=\"\\u001b[31mred\"", {"Brod"}},
      {"no backspace processing", "ab\bc\r", true, false, "text=\"ab\\u0008c\"", {"Brod"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    link.config.ShowBbsName = c.showBbsName;
    link.config.StripAnsi = c.stripAnsi;
    fossil.Receive(c.received);
    Tags();
    RunOneIdlePass();
    std::vector<std::string> tags = Tags();
    // Drop the two announcements.
    ASSERT_GE(tags.size(), 2u);
    tags.erase(tags.begin());
    tags.pop_back();
    EXPECT_EQ(tags, c.expectedTags);
    const std::string queue = ReadQueueOf(1);
    if (c.expectedQueue.empty()) {
      EXPECT_EQ(queue.find("type=23"), std::string::npos) << queue;
      EXPECT_EQ(queue.find("type=9 "), std::string::npos) << queue;
    } else {
      EXPECT_NE(queue.find(c.expectedQueue), std::string::npos) << queue;
    }
    EXPECT_EQ(ReadQueueOf(4), "");  // never posted to itself
    fossil.sent.clear();
  }
}

TEST_F(RelayLoopTest, ALineKeepsItsFirst255Characters) {
  fossil.Receive(std::string(300, 'x') + "\r");
  RunOneIdlePass();
  EXPECT_NE(ReadQueueOf(3).find("text=\"" + std::string(255, 'x') + "\""), std::string::npos);
}

TEST_F(RelayLoopTest, SuppressedLinesAreShownButNotPostedEvenWithColours) {
  std::string path = link.dir / "DONTSHOW.TXT";
  link.dir.Write("DONTSHOW.TXT", "Welcome!\r\nPress any key\r\n");
  link.machine.environment.programPath = link.dir / "tandem";
  link.link.suppression.Load();
  fossil.Receive("\x1b[1;33mWelcome!\x1b[0m\rPress any key   \rpress any key\r");
  RunOneIdlePass();
  std::vector<std::string> tags = Tags();
  EXPECT_EQ(std::vector<std::string>(tags.begin() + 1, tags.begin() + 4),
            (std::vector<std::string>{"Rcvd", "Rcvd", "Brod"}));
  const std::string queue = ReadQueueOf(1);
  EXPECT_NE(queue.find("text=\"press any key\""), std::string::npos);
  EXPECT_EQ(queue.find("Welcome"), std::string::npos);
}

TEST_F(RelayLoopTest, WhoIsPostedLikeAnyLineAndThenAnswered) {
  fossil.Receive("who is there (gab:who)\r");
  RunOneIdlePass();
  EXPECT_NE(ReadQueueOf(1).find("text=\"who is there (gab:who)\""), std::string::npos);
  EXPECT_NE(Sent().find("[Looking around Harbor BBS you see:]|[Alice, Bob.]|"), std::string::npos);
  link.config.BbsCommands = 0;
  fossil.sent.clear();
  fossil.Receive("(GAB:WHO)\r");
  RunOneIdlePass();
  EXPECT_EQ(Sent().find("Looking around"), std::string::npos);
}

TEST_F(RelayLoopTest, MessagesFromGabGoOutAsFramedSentences) {
  link.Queue(2, 1, "", -1, "Alice");
  link.Queue(1, 3, "hello there", -1, "Bob");
  RunOneIdlePass();
  EXPECT_EQ(Sent(),
            "|[ Tandem v2.00 Activated ]|"
            "[Alice just entered the teleconference.]|[From Bob: hello there]|"
            "|[ Tandem v2.00 Deactivated ]|");
}

TEST_F(RelayLoopTest, TheWaitLastsTheTicksOfTheCheckingDelay) {
  // Turns of the second wait (the first one starts after the entry's pause).
  const struct {
    std::uint8_t checkDelay;
    std::size_t turns;
  } kCases[] = {{0, 1}, {1, 19}, {2, 37}, {3, 55}, {4, 73}, {5, 92}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.checkDelay));
    link.config.CheckDelay = c.checkDelay;
    link.machine.interrupts.calls.clear();
    link.link.relay.lastKey = 0;
    link.machine.clock = platform::FakeClock();  // a fresh clock: whole ticks per read
    link.machine.clock.ticksPerTicksRead = 1;
    fossil.slicesAtIdlePass.clear();
    RunUntilEscAtPass(3);
    ASSERT_GE(fossil.slicesAtIdlePass.size(), 3u);
    EXPECT_EQ(fossil.slicesAtIdlePass[2] - fossil.slicesAtIdlePass[1], c.turns);
  }
}

// A tick count that restarts from 0 (at midnight) when asked to.
class RestartingClock : public platform::FakeClock {
 public:
  std::uint32_t Ticks() override { return FakeClock::Ticks() - restartedAt; }
  void Restart() { restartedAt += Ticks(); }

 private:
  std::uint32_t restartedAt = 0;
};

TEST_F(RelayLoopTest, AWaitAcrossARestartOfTheTickCountEndsWithinTheCheckingDelay) {
  RestartingClock clock;
  clock.ticksPerTicksRead = 1;
  clock.Advance(60000);  // over 1000 ticks since the count started
  platform::Install({&link.machine.files, &link.machine.environment, &clock, &link.machine.console, &fossil,
                     &link.machine.keyboard, &link.machine.display, &link.machine.interrupts, &link.machine.runner});
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 2) clock.Restart();
    if (n == 4) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  ASSERT_EQ(fossil.slicesAtIdlePass.size(), 4u);
  // The wait with the restart in it lasts no longer than one of 1 s (19
  // turns of one tick each); the next is a whole one again.
  EXPECT_LE(fossil.slicesAtIdlePass[2] - fossil.slicesAtIdlePass[1], 19u);
  EXPECT_EQ(fossil.slicesAtIdlePass[3] - fossil.slicesAtIdlePass[2], 19u);
}

TEST_F(RelayLoopTest, AnIdleWaitIsOneIdleCallUntilTheTickThatEndsIt) {
  // The time slice sleeps until the bound it was given: each wait is then one
  // turn, and the bound is the tick the wait's own arithmetic ends on.
  const struct {
    std::uint8_t checkDelay;
    std::uint32_t ticks;
  } kCases[] = {{0, 1}, {1, 19}, {2, 37}, {3, 55}, {4, 73}, {5, 92}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.checkDelay));
    link.config.CheckDelay = c.checkDelay;
    link.machine.interrupts.calls.clear();
    link.link.relay.lastKey = 0;
    link.machine.clock = platform::FakeClock();
    link.machine.clock.ticksPerTicksRead = 1;
    std::vector<std::uint32_t> bounds;
    link.machine.interrupts.answer = [&](std::uint8_t, platform::Registers&) {
      bounds.push_back(link.machine.interrupts.idleUntil - link.link.relay.tickBase);
      link.machine.clock.AdvanceToTick(link.machine.interrupts.idleUntil);
    };
    fossil.slicesAtIdlePass.clear();
    RunUntilEscAtPass(3);
    ASSERT_GE(fossil.slicesAtIdlePass.size(), 3u);
    EXPECT_EQ(fossil.slicesAtIdlePass[2] - fossil.slicesAtIdlePass[1], 1u);
    ASSERT_GE(bounds.size(), 2u);
    EXPECT_EQ(bounds[1], c.ticks);
  }
}

// Tandem's wait with the real change watch on the work directory's flag file.
class WakingRelayLoopTest : public RelayLoopTest {
 protected:
  WakingRelayLoopTest() {
    platform::Services services = platform::InstalledServices();
    services.changeWatch = &watch;
    platform::Install(services);
  }
  // At the given turn of the second wait, `act` runs (as a time slice goes).
  void ActAtTurnOfSecondWait(std::size_t turn, std::function<void()> act) {
    link.machine.interrupts.answer = [this, turn, act](std::uint8_t, platform::Registers&) {
      if (fossil.slicesAtIdlePass.size() == 2 &&
          link.machine.interrupts.calls.size() - fossil.slicesAtIdlePass[1] == turn)
        act();
    };
  }
  std::size_t TurnsOfSecondWait() { return fossil.slicesAtIdlePass[2] - fossil.slicesAtIdlePass[1]; }
  static std::size_t Count(const std::string& in, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
  }

  platform::LinuxChangeWatch watch;
};

TEST_F(WakingRelayLoopTest, AFlagRaisedForTheLinkEndsTheWaitAtOnce) {
  // A post for another node changes the file too, but not the link's flag.
  const struct {
    const char* name;
    bool watchOn;
    std::string to;
    std::size_t turns;
  } kCases[] = {
      {"the link's own flag", true, "4", 3},
      {"another node's flag", true, "3", 19},
      {"the watch disabled", false, "4", 19},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.watchOn) ::setenv(platform::LinuxChangeWatch::kDisable, "1", 1);
    link.link.relay.lastKey = 0;
    link.machine.interrupts.calls.clear();
    fossil.slicesAtIdlePass.clear();
    fossil.sent.clear();
    ActAtTurnOfSecondWait(3, [&] { link.Gab({"post", "DIR", "3", "1", "wake up", "--to", c.to, "--name", "Bob"}); });
    RunUntilEscAtPass(4);
    ::unsetenv(platform::LinuxChangeWatch::kDisable);
    ASSERT_GE(fossil.slicesAtIdlePass.size(), 3u);
    EXPECT_EQ(TurnsOfSecondWait(), c.turns);
    EXPECT_EQ(Count(Sent(), "[From Bob: wake up]"), c.to == "4" ? 1u : 0u);
    link.Gab({"read", "DIR", "3"});  // Bob's queue emptied for the next case
  }
}

TEST_F(WakingRelayLoopTest, PostsKeysAndLineBytesArrivingTogetherAreEachTakenOnce) {
  const std::uint8_t stripBefore = link.config.StripAnsi;
  ActAtTurnOfSecondWait(2, [&] {
    link.Queue(1, 1, "one", -1, "Alice");
    link.machine.keyboard.Type({'a'});
    fossil.Receive("from afar\r");
    link.Queue(1, 3, "two", -1, "Bob");
  });
  RunUntilEscAtPass(6);
  EXPECT_EQ(Count(Sent(), "[From Alice: one]"), 1u);
  EXPECT_EQ(Count(Sent(), "[From Bob: two]"), 1u);
  EXPECT_EQ(Count(ReadQueueOf(1), "text=\"from afar\""), 1u);
  EXPECT_NE(link.config.StripAnsi, stripBefore);  // toggled once
  EXPECT_EQ(TurnsOfSecondWait(), 2u);            // the wait ended on them
}

TEST_F(RelayLoopTest, NoTimeSlicesAreGivenWhenTheSettingIsOff) {
  link.config.GiveTimeSlices = 0;
  RunUntilEscAtPass(2);
  EXPECT_TRUE(link.machine.interrupts.calls.empty());
  // The wait still does not spin: each turn waits for a key to the next tick.
  EXPECT_GT(link.machine.keyboard.waited, 0u);
}

TEST_F(RelayLoopTest, EscFollowedByAInOneWaitTogglesAndGoesOn) {
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 1) link.machine.keyboard.Type({kEsc, 'a'});
    if (n == 3) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  EXPECT_EQ(link.config.StripAnsi, 1);
  EXPECT_EQ(fossil.slicesAtIdlePass.size(), 3u);
}

TEST_F(RelayLoopTest, ExtendedKeysArriveAsTwoCodesAndTheScanCodeActsAsALetter) {
  struct Case {
    const char* key;
    std::uint8_t scanCode;
    std::uint8_t LinkConfigRecord::*flag;
  } cases[] = {
      {"F7", 0x41, &LinkConfigRecord::StripAnsi},      {"F8", 0x42, &LinkConfigRecord::ShowBbsName},
      {"F10", 0x44, &LinkConfigRecord::DirectText},    {"Del", 0x53, &LinkConfigRecord::StripGabCodes},
      {"Ctrl-Left", 0x73, &LinkConfigRecord::StripGabCodes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    link.link.relay.lastKey = 0;
    fossil.slicesAtIdlePass.clear();
    const std::uint8_t before = link.config.*c.flag;
    fossil.onIdlePass = [&](std::size_t n) {
      if (n == 1) link.machine.keyboard.TypeExtended(c.scanCode);
      if (n == 2) link.machine.keyboard.Type({kEsc});
    };
    RelayLoop(link.link);
    EXPECT_NE(link.config.*c.flag, before);
  }
  link.link.relay.lastKey = 0;
  fossil.slicesAtIdlePass.clear();
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 1) link.machine.keyboard.TypeExtended(0x24);  // Alt-J
    if (n == 2) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  EXPECT_EQ(link.machine.runner.runs.size(), 1u);
}

TEST_F(RelayLoopTest, ATerminationSignalEndsTheLinkLikeEsc) {
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 2) ::raise(SIGTERM);
  };
  platform::InstallSignalHandlers(nullptr);
  RelayLoop(link.link);
  EXPECT_NE(Sent().find("[ Tandem v2.00 Deactivated ]"), std::string::npos);
  EXPECT_NE(ReadQueueOf(1).find("type=24"), std::string::npos);
}

TEST_F(RelayLoopTest, TheLineGoingDownAndComingBackShowsOneNoticeEach) {
  fossil.changes = {platform::LineChange::kWentDown};
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 2) link.Queue(1, 1, "still here", -1, "Alice");
    if (n == 3) fossil.changes.push_back(platform::LineChange::kCameBack);
    if (n == 5) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  std::vector<std::string> tags = Tags();
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "Line"), 2);
  EXPECT_NE(Sent().find("[From Alice: still here]"), std::string::npos);  // GAB still served
}

// A far side that never pauses: each line takes a millisecond of the
// clock, and the stream ends only after `lines` lines.
class EndlessFossil : public platform::FakeFossil {
 public:
  EndlessFossil(platform::FakeClock& clock, std::size_t lines) : clock_(clock), left_(lines) {}
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilStatus || function == platform::kFossilReceive) Refill();
    return FakeFossil::Int14(function, character, port);
  }
  bool InputWaiting(std::uint16_t port) override {
    Refill();
    return FakeFossil::InputWaiting(port);
  }
  std::size_t taken = 0;

 private:
  void Refill() {
    if (!incoming.empty() || left_ == 0) return;
    --left_;
    ++taken;
    clock_.Advance(1);
    Receive("busy far side\r");
  }
  platform::FakeClock& clock_;
  std::size_t left_;
};

// Whatever the far side sends, GAB's messages go out and the sysop's keys
// act within the busy turn's bound (200 ms here, 200 lines).
TEST(BusyRelayLoopTest, AFarSideThatNeverPausesLeavesGabAndTheKeysServedWithinATurn) {
  testing::LinkNode link;
  link.Conference();
  constexpr std::size_t kStreamLines = 5000;
  EndlessFossil fossil(link.machine.clock, kStreamLines);
  platform::Install({&link.machine.files, &link.machine.environment, &link.machine.clock, &link.machine.console,
                     &fossil, &link.machine.keyboard, &link.machine.display, &link.machine.interrupts,
                     &link.machine.runner});
  link.config.CheckDelay = 1;
  link.config.ShowBbsName = 1;
  link.link.relay.lastKey = 0;
  link.Queue(1, 1, "said while the far side talks", -1, "Alice");
  link.machine.keyboard.Type({kEsc});
  RelayLoop(link.link);
  platform::SetTerminationDeferred(false);
  EXPECT_NE(fossil.sent.find("[From Alice: said while the far side talks]"), std::string::npos);
  // ESC ended the link after one turn, not when the stream ran dry.
  EXPECT_LE(fossil.taken, 250u);
  EXPECT_GE(fossil.taken, 150u);
}

// A line that goes down ends the line being assembled: it is shown, never
// posted, and the next connection's first line is posted on its own.
TEST_F(RelayLoopTest, AHalfLineEndsWhereTheLineWentDown) {
  fossil.Receive("my password is sw0rdf1sh");
  fossil.onIdlePass = [&](std::size_t n) {
    // The changes come after the half line, the next connection's bytes
    // after the changes.
    if (n == 1) fossil.changes = {platform::LineChange::kWentDown, platform::LineChange::kCameBack};
    if (n == 2) fossil.Receive("hello\r");
    if (n == 3) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  const std::string alice = ReadQueueOf(1);
  EXPECT_NE(alice.find("text=\"hello\""), std::string::npos) << alice;
  EXPECT_EQ(alice.find("sw0rdf1sh"), std::string::npos) << alice;
  std::vector<std::string> tags = Tags();
  EXPECT_EQ(tags, (std::vector<std::string>{"Sent", "Part", "Line", "Line", "Brod", "Sent"}));
}

}  // namespace
}  // namespace tandem

namespace tandem {
namespace {

using platform::Measure;

// A listen line's callers are the window's lines under the line's tag; the
// refused ones are counted; a line that waits for a caller says so.
TEST_F(RelayLoopTest, CallersAreLinesOfTheWindowAndRefusalsAreCounted) {
  using Kind = platform::LineNotice::Kind;
  fossil.lineUp = false;
  fossil.state.kind = platform::LineState::Kind::kAwaitingCaller;
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 1) {
      fossil.notices.push_back({Kind::kRefused, "Caller 192.0.2.7 refused: not allowed on port 2323."});
      fossil.notices.push_back({Kind::kCaller, "Caller 127.0.0.1 linked on port 2323."});
      fossil.changes.push_back(platform::LineChange::kCameBack);
      fossil.lineUp = true;
    }
    if (n == 2) {
      fossil.notices.push_back({Kind::kBusy, "Caller 127.0.0.2 turned away: the link is busy."});
      fossil.changes.push_back(platform::LineChange::kWentDown);
      fossil.lineUp = false;
    }
    if (n == 4) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  const std::string& log = link.machine.console.out;
  for (const char* shown : {"Line Waiting for a caller.", "Line Caller 192.0.2.7 refused: not allowed on port 2323.",
                            "Line Caller 127.0.0.1 linked on port 2323.", "Line The line is back.",
                            "Line Caller 127.0.0.2 turned away: the link is busy.",
                            "Line The line is down; waiting for a caller."})
    EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
  EXPECT_EQ(log.find("trying to get it back"), std::string::npos) << log;
  EXPECT_EQ(link.metrics.Value(Measure::kCallersRefused), 1);
  EXPECT_EQ(link.metrics.Value(Measure::kReconnects), 1);
}

// READY once the loop runs, a status line at each change of the line, a
// keep-alive from each turn of the loop (the interval asked for is shorter
// than a turn), and the figures of lines in, out and dropped.
TEST_F(RelayLoopTest, TheSupervisorAndTheMetricsHearHowTheLinkStands) {
  link.supervisor.keepAliveMs = 1;
  fossil.onIdlePass = [&](std::size_t n) {
    if (n == 2) fossil.Receive("hello there\r");
    if (n == 4) {
      fossil.lineUp = false;
      const std::uint64_t now = link.machine.clock.Milliseconds();
      fossil.state = {platform::LineState::Kind::kDown, now, now + 5000, 0};
      fossil.changes.push_back(platform::LineChange::kWentDown);
    }
    if (n == 6) link.Queue(1, 1, "into the dead line", -1, "Alice");
    if (n == 10) link.machine.keyboard.Type({kEsc});
  };
  RelayLoop(link.link);
  const std::vector<std::string>& told = link.supervisor.told;
  ASSERT_FALSE(told.empty());
  auto ready = std::find(told.begin(), told.end(), "READY=1");
  ASSERT_NE(ready, told.end());
  EXPECT_EQ(std::find(told.begin(), ready, "WATCHDOG=1"), ready) << "no keep-alive before the loop runs";
  EXPECT_NE(std::find(told.begin(), told.end(), "STATUS=line up"), told.end());
  auto down = std::find_if(told.begin(), told.end(),
                           [](const std::string& s) { return s.rfind("STATUS=line down since ", 0) == 0; });
  ASSERT_NE(down, told.end());
  EXPECT_NE(down->find(", next try "), std::string::npos) << *down;
  EXPECT_GE(std::count(told.begin(), told.end(), "WATCHDOG=1"), 10);
  EXPECT_EQ(told.back(), "STATUS=leaving");
  EXPECT_EQ(link.metrics.Value(Measure::kLinesIn), 1);
  EXPECT_EQ(link.metrics.Value(Measure::kJoined), 0) << "left at the end";
  EXPECT_EQ(link.metrics.Value(Measure::kLineUp), 0);
  EXPECT_EQ(link.metrics.Value(Measure::kLinesOut), 1);      // the activation
  EXPECT_EQ(link.metrics.Value(Measure::kLinesDropped), 2);  // Alice's line and the deactivation
}

// The status line of each state, the times as the local clock shows them.
TEST(StatusText, SaysUpDownWithItsTimesOrWaitingForACaller) {
  using Kind = platform::LineState::Kind;
  const platform::DosDateTime now{2026, 12, 21, 12, 3, 10, 0};
  struct Case {
    platform::LineState state;
    const char* text;
  } cases[] = {
      {{Kind::kUp, 0, 0, 0}, "line up"},
      {{Kind::kAwaitingCaller, 90000, 0, 0}, "waiting for a caller"},
      {{Kind::kDown, 90000, 185000, 0}, "line down since 12:01:40, next try 12:03:15"},
      {{Kind::kDown, 100000, 0, 0}, "line down since 12:01:50"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.state, 180000, now), c.text);
  // Across midnight.
  EXPECT_EQ(StatusText({Kind::kDown, 0, 20000, 0}, 10000, {2026, 12, 21, 0, 0, 5, 0}),
            "line down since 23:59:55, next try 00:00:15");
}

}  // namespace
}  // namespace tandem
