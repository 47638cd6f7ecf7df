// Far sides that attack the link, each a small peer of the test's own on a
// loopback port (or, for a connection that never comes about, a network
// namespace that drops every packet): the real Tandem runs as a service on
// node 4 of the usual work directory.
//
// - A flood of IRC lines the link ignores is read a bounded amount a turn:
//   the channel line after it reaches GAB, the processor time stays small,
//   and SIGTERM during the flood ends the link at once.
// - Storms that would make the link hold ever more (a telnet peer or an IRC
//   server that reads nothing and goes on asking, a line without an end, a
//   stream during a connect script's expect) keep its memory under the cap
//   stated below; where the link gives up, it hangs up saying why, and tries
//   again as after any lost line.
// - A requested end ends every kind of open at once (a server that says
//   nothing, welcomes but never lets the link join, trickles, never begins
//   TLS; a connection that never comes about), with the exit status and
//   the presence byte the manual page gives for the signal.
#include <gtest/gtest.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/hostile_peer.h"
#include "support/irc_link.h"
#include "support/loopback.h"
#include "support/network_namespace.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

using Clock = std::chrono::steady_clock;
using test::HostilePeer;

constexpr const char* kEnded = "Tandem v2.00 ended.\n";
// An end asked for is acted on within this (the opens it cuts short would
// wait 15 s for a connection and 30 s for a server).
constexpr int kPromptEndMs = 5000;
// What Tandem may hold at most under any storm (VmHWM). It holds about 6 MiB
// linked; an unbounded queue passed 100 MiB within seconds.
constexpr long kMemoryCapKiB = 32 * 1024;

std::string IrcName(std::uint16_t port) { return "irc://harbor@127.0.0.1:" + std::to_string(port) + "/#gab"; }

// A block of `line` repeated to about 64 KiB.
std::string Block(const std::string& line) {
  std::string block;
  while (block.size() < 64 * 1024) block += line;
  return block;
}

// Waits, sleeping, until `done` or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Lines the link ignores (a message of the day), 8 MiB of them, then one
// line of the channel: handling the received bytes once per line, as it
// once did, took 9.1 s of processor time for 4 MiB and grew as the square.
constexpr std::size_t kFloodBytes = 8 << 20;
constexpr double kFloodCpuSeconds = 2.5;

TEST(HostilePeers, AFloodOfIgnoredIrcLinesIsReadInBoundedTurnsAndAnEndStopsIt) {
  std::atomic<bool> flooded{false};
  HostilePeer server([&](HostilePeer::Connection& peer) {
    if (!test::WelcomeAndJoin(peer, "harbor", "#gab")) return;
    const std::string block = Block(":hostile.test 372 harbor :- " + std::string(60, 'm') + "\r\n");
    for (std::size_t sent = 0; sent < kFloodBytes; sent += block.size())
      if (!peer.Write(block)) return;
    if (!peer.Write(":carol!carol@127.0.0.1 PRIVMSG #gab :after the flood\r\n")) return;
    flooded = true;
    // And on without end, until the link goes.
    while (peer.Write(block)) {
    }
  });
  test::LinkSetup link;
  test::GabQueue alice{link.gab, 1, {}};
  auto tandem = test::StartTandem(link, IrcName(server.Port()));
  ASSERT_TRUE(WaitUntil([&] {
    alice.Drain();
    return alice.Posts("<carol> after the flood") == 1;
  }, 60000)) << tandem->Out() << tandem->Err();
  EXPECT_TRUE(flooded);
  const double cpu = test::CpuSeconds(tandem->Pid());
  RecordProperty("CPU seconds", std::to_string(cpu));
  if (test::kCpuFiguresChecked) {
    EXPECT_LT(cpu, kFloodCpuSeconds) << "CPU seconds for " << (kFloodBytes >> 20) << " MiB";
  }

  // The flood goes on; an end asked for ends the link all the same.
  const std::uint64_t before = server.Written();
  ASSERT_TRUE(WaitUntil([&] { return server.Written() > before + (1 << 20); })) << "the flood goes on";
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(kPromptEndMs), 0) << tandem->Out();
  EXPECT_EQ(link.gab.Presence(4), 0);
}

// The bytes each storm that has no end of its own sends before memory is read.
constexpr std::uint64_t kStormBytes = 16 << 20;

struct Storm {
  const char* what;
  std::function<std::string(std::uint16_t port)> line;  // the line's name
  HostilePeer::Behaviour behaviour;
  const char* script;  // a connect script; nullptr for none
  // What the link says as it hangs up; nullptr when it holds on, reading.
  const char* reason;
  bool calls = false;  // the peer calls a listen: line, else the line calls it
};

// An IRC server's welcome, and the link's first line on the channel: linked.
bool Linked(HostilePeer::Connection& peer) {
  return test::WelcomeAndJoin(peer, "harbor", "#gab") && peer.ReadLineStartingWith("PRIVMSG #gab ");
}

// Sends `block` until the link goes, or `most` bytes, then holds the
// connection open without a word until the link closes it.
void Stream(HostilePeer::Connection& peer, const std::string& block, std::uint64_t most = UINT64_MAX) {
  for (std::uint64_t sent = 0; sent < most; sent += block.size())
    if (!peer.Write(block)) return;
  peer.DrainUntilClosed();
}

const Storm kStorms[] = {
    {"a telnet peer that reads nothing and toggles NAWS",
     [](std::uint16_t port) { return "telnet:127.0.0.1:" + std::to_string(port); },
     [](HostilePeer::Connection& peer) { Stream(peer, Block("\xFF\xFD\x1F\xFF\xFE\x1F")); }, nullptr,
     "Telnet: the far side reads none of the answers (256 KiB unsent); hung up"},
    {"a telnet caller of a listen: line that reads nothing and toggles NAWS",
     [](std::uint16_t port) { return "listen:127.0.0.1:" + std::to_string(port) + ",telnet"; },
     [](HostilePeer::Connection& peer) { Stream(peer, Block("\xFF\xFD\x1F\xFF\xFE\x1F")); }, nullptr,
     "cut off: Telnet: the far side reads none of the answers (256 KiB unsent); hung up.", true},
    {"an IRC server that reads nothing and sends PING upon PING", IrcName,
     [](HostilePeer::Connection& peer) {
       if (Linked(peer)) Stream(peer, Block("PING :hostile.test\r\n"));
     },
     nullptr, "IRC: the server reads none of what the link sends (256 KiB unsent); hung up"},
    {"an IRC server that sends a line without an end", IrcName,
     [](HostilePeer::Connection& peer) {
       if (Linked(peer)) Stream(peer, Block(":hostile.test NOTICE harbor :" + std::string(64, 'n')));
     },
     nullptr, "IRC: the server sent a line too long for IRC"},
    {"a far side that streams without a line end during an expect",
     [](std::uint16_t port) { return "tcp:127.0.0.1:" + std::to_string(port); },
     [](HostilePeer::Connection& peer) { Stream(peer, Block(std::string(64, 's')), kStormBytes); }, "expect NEVER 3\n",
     "The connect script failed: \"NEVER\" never came"},
    {"a far side that streams without a line end while linked",
     [](std::uint16_t port) { return "tcp:127.0.0.1:" + std::to_string(port); },
     [](HostilePeer::Connection& peer) { Stream(peer, Block(std::string(64, 'l')), kStormBytes); }, nullptr, nullptr},
};

TEST(HostilePeers, StormsKeepMemoryUnderTheCapAndAnOverflowIsAHangUpWithItsReason) {
  for (const Storm& storm : kStorms) {
    SCOPED_TRACE(storm.what);
    // A receive buffer of 4 KiB: a peer that reads nothing is full soon.
    constexpr int kReceiveBuffer = 4096;
    std::unique_ptr<HostilePeer> peer;
    std::unique_ptr<test::HostileCaller> caller;
    std::uint16_t port = 0;
    if (storm.calls) {
      port = test::FreeLoopbackPort();
    } else {
      peer = std::make_unique<HostilePeer>(storm.behaviour, kReceiveBuffer);
      port = peer->Port();
    }
    test::LinkSetup link;
    testing::ScratchDir dir;
    test::Environment extra = {{"TANDEM_RETRY", "0.5/2"}};
    if (storm.script != nullptr) extra.push_back({"TANDEM_CHAT1", dir.Write("chat", storm.script)});
    auto tandem = test::StartTandem(link, storm.line(port), extra);
    if (storm.calls) caller = std::make_unique<test::HostileCaller>(port, storm.behaviour, kReceiveBuffer);
    auto connections = [&] { return peer ? peer->Connections() : caller->Connections(); };
    auto written = [&] { return peer ? peer->Written() : caller->Written(); };
    if (storm.reason != nullptr) {
      ASSERT_TRUE(WaitUntil([&] { return tandem->Out().find(storm.reason) != std::string::npos; }, 60000))
          << tandem->Out().substr(0, 4000) << tandem->Err();
      // Then the line is tried again (or answers the next call), as after
      // any lost line.
      EXPECT_TRUE(WaitUntil([&] { return connections() >= 2; })) << tandem->Out().substr(0, 4000);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return written() >= kStormBytes; }, 60000)) << written();
    }
    const long most = test::MemoryKiB(tandem->Pid(), "VmHWM");
    ASSERT_GT(most, 0);
    RecordProperty(std::string("VmHWM KiB, ") + storm.what, std::to_string(most));
    if (test::kMemoryFiguresChecked) {
      EXPECT_LT(most, kMemoryCapKiB) << "KiB at most";
    }
    ASSERT_TRUE(tandem->Running()) << tandem->Err();
    tandem->Signal(SIGTERM);
    EXPECT_EQ(tandem->WaitForExit(kPromptEndMs), 0) << tandem->Err();
    EXPECT_EQ(link.gab.Presence(4), 0);
  }
}

// The opens an end cuts short.
enum class Open { kSilentServer, kNoJoinReply, kTrickle, kNoServerHello, kUnansweredConnect };

struct OpenEnd {
  const char* what;
  Open open;
  int signal;
  int exitCode;
  int presence;  // the presence byte after the end
};

const OpenEnd kOpenEnds[] = {
    {"SIGTERM to an IRC open on a server that says nothing", Open::kSilentServer, SIGTERM, 0, 0},
    {"SIGHUP to an IRC open on a server that says nothing", Open::kSilentServer, SIGHUP, 0, 0},
    // Ctrl-C is the sysop's immediate stop: nothing announced, the byte stays.
    {"SIGINT to an IRC open on a server that says nothing", Open::kSilentServer, SIGINT, 255, 1},
    {"SIGTERM to an IRC open on a server that never answers the JOIN", Open::kNoJoinReply, SIGTERM, 0, 0},
    {"SIGTERM to an IRC open on a server that trickles a byte a second", Open::kTrickle, SIGTERM, 0, 0},
    {"SIGTERM to an ircs:// open on a socket that never begins TLS", Open::kNoServerHello, SIGTERM, 0, 0},
    {"SIGTERM to a tcp: connect that is never answered", Open::kUnansweredConnect, SIGTERM, 0, 0},
    {"SIGHUP to a tcp: connect that is never answered", Open::kUnansweredConnect, SIGHUP, 0, 0},
};

HostilePeer::Behaviour BehaviourOf(Open open) {
  switch (open) {
    case Open::kSilentServer:
    case Open::kNoServerHello:
      return [](HostilePeer::Connection& peer) { peer.Sleep(60000); };
    case Open::kNoJoinReply:
      return [](HostilePeer::Connection& peer) {
        if (!peer.ReadLineStartingWith("USER ")) return;
        if (peer.Write(":hostile.test 001 harbor :Welcome\r\n")) peer.Sleep(60000);
      };
    case Open::kTrickle:
      return [](HostilePeer::Connection& peer) {
        for (char c : std::string(":hostile.test NOTICE * :" + std::string(100, 't')))
          if (!peer.Write(std::string(1, c)) || !peer.Sleep(1000)) return;
      };
    case Open::kUnansweredConnect:
      break;
  }
  return {};
}

TEST(HostilePeers, ARequestedEndEndsEveryOpenAtOnce) {
  for (const OpenEnd& c : kOpenEnds) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<HostilePeer> peer;
    std::unique_ptr<test::NetworkNamespace> far;
    std::string line;
    if (c.open == Open::kUnansweredConnect) {
      // Every packet into the namespace is dropped: the SYN is never answered.
      far = std::make_unique<test::NetworkNamespace>();
      if (!far->Made() || !far->DropTraffic()) {
        std::printf("[ SKIPPED  ] %s: %s\n", c.what, far->Made() ? "nftables refused" : far->Why().c_str());
        continue;
      }
      line = "tcp:" + far->FarAddress() + ":2323";
    } else {
      peer = std::make_unique<HostilePeer>(BehaviourOf(c.open));
      line = c.open == Open::kNoServerHello ? "ircs://harbor@127.0.0.1:" + std::to_string(peer->Port()) + "/#gab"
                                             : IrcName(peer->Port());
    }
    test::LinkSetup link;
    auto tandem = test::StartTandem(link, line);
    // Inside the open's wait: the far side has the connection (or the
    // connection is under way), and a while has passed.
    ASSERT_TRUE(WaitUntil([&] {
      return peer ? peer->Connections() >= 1 : tandem->Out().find("Logging onto GAB") != std::string::npos;
    })) << tandem->Out() << tandem->Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(tandem->Running()) << tandem->Out() << tandem->Err();
    tandem->Signal(c.signal);
    EXPECT_EQ(tandem->WaitForExit(kPromptEndMs), c.exitCode) << tandem->Out() << tandem->Err();
    EXPECT_EQ(link.gab.Presence(4), c.presence);
    EXPECT_EQ(tandem->Err().find("Fossil"), std::string::npos) << tandem->Err();
    if (c.exitCode == 0) {
      const std::string out = tandem->Out();
      EXPECT_TRUE(out.ends_with(kEnded)) << out;
    }
  }
}

// A signal that only interrupts (SIGUSR1, which reopens the log) does not
// start the connection's time over: the open gives up 15 s after it began.
constexpr int kConnectTimeoutMs = 15000;
constexpr int kConnectSlackMs = 3000;

TEST(HostilePeers, ASignalThatOnlyInterruptsDoesNotStartAConnectionsTimeOver) {
  test::NetworkNamespace far;
  if (!far.Made()) GTEST_SKIP() << far.Why();
  ASSERT_TRUE(far.DropTraffic()) << "nftables is installed by scripts/ensure-deps";
  test::LinkSetup link;
  testing::ScratchDir dir;
  auto tandem = test::StartTandem(link, "tcp:" + far.FarAddress() + ":2323", {{"TANDEM_LOG", dir.Path() + "/tandem.log"}});
  ASSERT_TRUE(WaitUntil([&] { return tandem->Out().find("Logging onto GAB") != std::string::npos; })) << tandem->Err();
  const Clock::time_point started = Clock::now();
  std::optional<int> status;
  while (!status && Clock::now() - started < std::chrono::milliseconds(kConnectTimeoutMs + kConnectSlackMs)) {
    tandem->Signal(SIGUSR1);
    status = tandem->WaitForExit(500);
  }
  ASSERT_TRUE(status.has_value()) << "still connecting after " << (kConnectTimeoutMs + kConnectSlackMs) / 1000 << " s";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(tandem->Err().find("Connection timed out"), std::string::npos) << tandem->Err();
}

}  // namespace
}  // namespace tandem
