// The real tandem at the edges a line lives at: callers who hang up one
// after another, a half line when a line goes down, a far side that takes
// nothing while GAB keeps posting, and a telnet caller whose client is not
// in BINARY mode.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/line/listen/listen_line.h"
#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/loopback.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

// A Tandem of `link` on the line `line`, its output a log.
std::unique_ptr<test::ServiceProcess> Start(const test::LinkSetup& link, const std::string& line,
                                            const test::Environment& extra = {}) {
  test::Environment environment = link.Env();
  environment[0].second = line;
  environment.insert(environment.end(), extra.begin(), extra.end());
  return std::make_unique<test::ServiceProcess>(link.Argv(), environment);
}

// The texts of the talk (type 23) posted to `node` since the last look,
// with how often each came.
std::map<std::string, int> TalkTexts(const test::LinkSetup& link, int node) {
  std::map<std::string, int> texts;
  for (const std::string& message : link.gab.Read(node)) {
    if (message.find("\"type\":23,") == std::string::npos) continue;
    const std::string key = "\"text\":\"";
    std::size_t at = message.find(key);
    if (at == std::string::npos) continue;
    at += key.size();
    ++texts[message.substr(at, message.find('"', at) - at)];
  }
  return texts;
}

// Callers one after another, each hanging up as soon as it has spoken: no
// one who comes after a hang-up is told the link is busy, every whole line
// is posted once and on its own, and a half line a caller left is never
// posted, nor glued onto the next caller's line. With a connect script, a
// caller who answers it and hangs up at once has linked all the same.
TEST(LineEdges, CallersInARowWithHangUpsAreEachAnsweredAndEachLinePostedOnce) {
  struct Case {
    const char* name;
    const char* script;  // the connect script, or none
    int callers;
  } cases[] = {{"plain", nullptr, 1000}, {"connect script", "send \"who goes there?\\r\\n\"\nexpect HELLO 5\n", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LinkSetup harbor;
    testing::ScratchDir dir;
    const std::uint16_t port = test::FreeLoopbackPort();
    test::Environment extra;
    if (c.script != nullptr) extra.push_back({"TANDEM_CHAT1", dir.Write("gate.chat", c.script)});
    auto answerer = Start(harbor, "listen:127.0.0.1:" + std::to_string(port), extra);
    ASSERT_TRUE(answerer->WaitForOut("The line is not up yet")) << answerer->Out() << answerer->Err();

    // Each caller comes as soon as the one before has hung up, before the
    // link has read that hang-up; what each was told is read afterwards.
    int busy = 0;
    std::map<std::string, int> expected;
    auto told = [&](int fd) {
      if (test::ReadToEnd(fd).find(platform::kLinkBusyText) != std::string::npos) ++busy;
      close(fd);
    };
    int before = -1;
    for (int call = 0; call < c.callers; ++call) {
      int fd = test::ConnectLoopback(port);
      ASSERT_GE(fd, 0);
      if (c.script != nullptr) {
        char greeting[17];
        std::size_t got = 0;
        for (ssize_t n; got < sizeof greeting && (n = ::read(fd, greeting + got, sizeof greeting - got)) > 0;)
          got += static_cast<std::size_t>(n);
        if (std::string(greeting, got) != "who goes there?\r\n") {
          ++busy;
          close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) {
        // Every seventh caller leaves a half line; the others a whole one.
        const std::string text = (call % 7 == 3 ? "half line of " : "caller ") + std::to_string(call);
        std::string says = c.script != nullptr ? "HELLO\r\n" : "";
        says += call % 7 == 3 ? text : text + "\r";
        if (call % 7 != 3) expected[text] = 1;
        ASSERT_EQ(::send(fd, says.data(), says.size(), MSG_NOSIGNAL), static_cast<ssize_t>(says.size()));
        ::shutdown(fd, SHUT_WR);
        test::WaitUntilTheHangUpArrived(fd);
      }
      if (before >= 0) told(before);
      before = fd;
    }
    if (before >= 0) told(before);
    EXPECT_EQ(busy, 0);
    std::map<std::string, int> posted;
    EXPECT_TRUE(test::Eventually([&] {
      for (const auto& [text, times] : TalkTexts(harbor, 1)) posted[text] += times;
      return posted.size() >= expected.size();
    })) << posted.size() << " of " << expected.size();
    EXPECT_EQ(posted, expected);
    EXPECT_NE(answerer->Out().find(" Part half line of 3\n"), std::string::npos);
  }
}

// A tcp: line that drops in the middle of a line and comes back: the half
// line is shown, not posted, and the first line after the reconnect is
// posted on its own.
TEST(LineEdges, AHalfLineEndsWhereATcpLineDroppedAndIsNotGluedOntoTheNext) {
  test::LinkSetup harbor;
  test::TcpListener far;
  auto tandem = Start(harbor, "tcp:127.0.0.1:" + std::to_string(far.Port()));
  {
    test::TcpPeer first(far.Accept());
    ASSERT_TRUE(tandem->WaitForOut("Activated")) << tandem->Out() << tandem->Err();
    first.Write("my password is sw0rdf1sh");
  }
  ASSERT_TRUE(tandem->WaitForOut("The line is down")) << tandem->Out();
  test::TcpPeer second(far.Accept());  // the retry, 5 s after the drop
  second.Write("hello after the reconnect\r");
  std::map<std::string, int> posted;
  EXPECT_TRUE(test::Eventually([&] {
    for (const auto& [text, times] : TalkTexts(harbor, 1)) posted[text] += times;
    return !posted.empty();
  }));
  EXPECT_EQ(posted, (std::map<std::string, int>{{"hello after the reconnect", 1}}));
  EXPECT_NE(tandem->Out().find(" Part my password is sw0rdf1sh\n"), std::string::npos) << tandem->Out();
}

// A far side that takes nothing: the link's sends wait on the line, but no
// GAB post to the link ever waits on it; the posts stay queued for it.
TEST(LineEdges, AFarSideThatTakesNothingNeverHoldsUpAGabPost) {
  test::LinkSetup link;
  auto tandem = Start(link, link.line.LinePath());
  ASSERT_TRUE(link.line.ReceiveUntil(test::kActivated)) << tandem->Out();
  // The far end reads nothing from here on. Posts go on until the link's
  // queue shows it stuck, then more; each must be taken at once.
  const std::string text(200, 'x');
  auto waiting = [&] {
    std::string flags = testing::ReadFileBytes(link.gab / "MIX00004.TCH");
    return std::count(flags.begin(), flags.end(), '\x01');
  };
  int posts = 0;
  for (; posts < 3000 && waiting() < 10; ++posts) {
    link.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"});
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_GE(waiting(), 10) << "the line never filled after " << posts << " posts";
  for (int more = 0; more < 40; ++more) {
    link.gab.Gab({"post", "DIR", "1", "1", "and more " + std::to_string(more), "--to", "4"});
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(waiting(), 50);
  // Once the far side reads again, everything goes out, in order.
  EXPECT_TRUE(link.line.ReceiveUntil("[From Alice: and more 39]")) << tandem->Out();
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
}

// A real telnet client (inetutils) calling a listen:...,telnet line: lines
// end in CR LF once the client has left BINARY, so each stands on its own
// row; in BINARY they end in a bare CR, as sent.
TEST(LineEdges, ATelnetCallerGetsLineEndsAsItsModeAsks) {
  const std::string client = "/usr/bin/inetutils-telnet";
  if (access(client.c_str(), X_OK) != 0) GTEST_SKIP() << "inetutils-telnet is installed by scripts/ensure-deps";
  struct Case {
    bool leaveBinary;
    const char* shown;  // what the client's terminal shows of two lines
  } cases[] = {{true, "[From Alice: one]\r\n[From Alice: two]\r\n"}, {false, "[From Alice: one]\r[From Alice: two]\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaveBinary ? "ascii" : "binary");
    test::LinkSetup harbor;
    testing::ScratchDir home;
    const std::uint16_t port = test::FreeLoopbackPort();
    auto answerer = Start(harbor, "listen:127.0.0.1:" + std::to_string(port) + ",telnet");
    ASSERT_TRUE(answerer->WaitForOut("The line is not up yet")) << answerer->Out() << answerer->Err();
    test::PtyProcess::Options options;
    options.argv = {client, "127.0.0.1", std::to_string(port)};
    options.environment = {{"HOME", home.Path()}};
    test::PtyProcess caller(options);
    ASSERT_TRUE(caller.ReadUntilContains("Escape character is")) << caller.Output();
    ASSERT_TRUE(answerer->WaitForOut("The line is back.")) << answerer->Out();
    if (c.leaveBinary) {
      caller.Write("\x1d");
      ASSERT_TRUE(caller.ReadUntilContains("telnet> ")) << caller.Output();
      caller.Write("toggle binary\r");
      // The client may not have finished agreeing to BINARY yet, so that
      // the toggle asks for it: then the next one leaves it.
      ASSERT_TRUE(caller.ReadUntil([&](std::string_view) {
        const std::string& out = caller.Output();
        return out.find("Negotiating network ascii mode") != std::string::npos ||
               out.find("Negotiating binary mode") != std::string::npos;
      })) << caller.Output();
      if (caller.Output().find("Negotiating network ascii mode") == std::string::npos) {
        const std::size_t mark = caller.Output().size();
        caller.Write("\x1d");
        ASSERT_TRUE(caller.ReadUntil([&](std::string_view) { return caller.Output().find("telnet> ", mark) != std::string::npos; }))
            << caller.Output();
        caller.Write("toggle binary\r");
        ASSERT_TRUE(caller.ReadUntilContains("Negotiating network ascii mode")) << caller.Output();
      }
    }
    // Let the client's mode reach the link before the lines go.
    harbor.gab.Gab({"post", "DIR", "1", "1", "zero", "--to", "4"});
    ASSERT_TRUE(caller.ReadUntilContains("[From Alice: zero]")) << caller.Output();
    harbor.gab.Gab({"post", "DIR", "1", "1", "one", "--to", "4"});
    harbor.gab.Gab({"post", "DIR", "1", "1", "two", "--to", "4"});
    EXPECT_TRUE(caller.ReadUntilContains(c.shown)) << ::testing::PrintToString(caller.Output());
  }
}

}  // namespace
}  // namespace tandem
