// Two real Tandems, each on its own gabsim directory, linked over loopback:
// one answers on a listen: line, the other calls it. Direct text from a GAB
// user on one side reaches the other side's GAB users as talk; framed talk
// ends in ']' and is only shown there, as a link's own lines are, so two
// links never echo each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/loopback.h"

namespace tandem {
namespace {

// A Tandem of `link` on the line `line`, its output a log.
std::unique_ptr<test::ServiceProcess> Start(const test::LinkSetup& link, const std::string& line) {
  test::Environment environment = link.Env();
  environment[0].second = line;
  return std::make_unique<test::ServiceProcess>(link.Argv(), environment);
}

// What a listen: line shows until its first caller comes.
constexpr const char* kNotUpYet = "Line The line is not up yet";

bool HasTalk(const test::LinkSetup& link, int node, const std::string& text) {
  return test::Eventually([&] {
    for (const std::string& message : link.gab.Read(node))
      if (message.find("\"type\":23,") != std::string::npos && message.find(text) != std::string::npos) return true;
    return false;
  });
}

TEST(TwoTandems, ACallerAndAnAnswererCarryGabPostsBothWays) {
  struct Case {
    const char* answering;  // options of the listen: line
    const char* calling;    // the kind the caller uses
  } cases[] = {{"", "tcp:"}, {",telnet", "telnet:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calling);
    auto direct = [](LinkConfigRecord& config) { config.DirectText = 1; };
    test::LinkSetup harbor(direct), kestrel(direct);
    const std::string port = std::to_string(test::FreeLoopbackPort());
    auto answerer = Start(harbor, "listen:127.0.0.1:" + port + c.answering);
    ASSERT_TRUE(answerer->WaitForOut(kNotUpYet)) << answerer->Out() << answerer->Err();
    auto caller = Start(kestrel, c.calling + std::string("127.0.0.1:") + port);
    ASSERT_TRUE(answerer->WaitForOut("The line is back.")) << answerer->Out() << answerer->Err();
    ASSERT_TRUE(caller->WaitForOut("Activated")) << caller->Out() << caller->Err();
    // Each announces the link to the other once the line is up.
    ASSERT_TRUE(caller->WaitForOut("Rcvd [ Tandem v2.00 Activated ]")) << caller->Out();
    ASSERT_TRUE(answerer->WaitForOut("Rcvd [ Tandem v2.00 Activated ]")) << answerer->Out();

    harbor.gab.Gab({"post", "DIR", "1", "6", "*hello from the harbour", "--to", "4"});
    EXPECT_TRUE(HasTalk(kestrel, 1, "\"text\":\"hello from the harbour\"")) << caller->Out();
    kestrel.gab.Gab({"post", "DIR", "3", "6", "*and back from the kestrel", "--to", "4"});
    EXPECT_TRUE(HasTalk(harbor, 3, "\"text\":\"and back from the kestrel\"")) << answerer->Out();
    harbor.gab.Gab({"post", "DIR", "1", "1", "framed", "--to", "4"});
    EXPECT_TRUE(caller->WaitForOut("Rcvd [From Alice: framed]")) << caller->Out();
    // The caller hangs up: the answerer's line is down and waits for the next.
    caller->Signal(SIGTERM);
    EXPECT_EQ(caller->WaitForExit(), 0);
    EXPECT_TRUE(answerer->WaitForOut("The line is down")) << answerer->Out();
  }
}

TEST(TwoTandems, ACallerOutsideTheAllowListNeverLinks) {
  test::LinkSetup harbor, kestrel;
  const std::string port = std::to_string(test::FreeLoopbackPort());
  auto answerer = Start(harbor, "listen:127.0.0.1:" + port + ",allow=192.0.2.0/24");
  ASSERT_TRUE(answerer->WaitForOut(kNotUpYet)) << answerer->Out() << answerer->Err();
  auto caller = Start(kestrel, "tcp:127.0.0.1:" + port);
  // Refused at once: the caller's line goes down, the answerer names it.
  ASSERT_TRUE(caller->WaitForOut("The line is down")) << caller->Out();
  EXPECT_TRUE(answerer->WaitForOut("Line Caller 127.0.0.1 refused: not allowed on port " + port + "."))
      << answerer->Out();
  EXPECT_EQ(answerer->Err(), "");
  EXPECT_EQ(answerer->Out().find("The line is back."), std::string::npos);
  EXPECT_EQ(answerer->Out().find("Rcvd"), std::string::npos) << "nothing came in";
  EXPECT_EQ(answerer->Out().find("Activated"), std::string::npos) << "no caller, no activation";
}

// Long GAB texts: every sentence keeps its frame (the text is cut to fit
// "[", "]" and CR in 255 characters), so each one arrives as a line of its
// own, once, and is only shown on the other side, never posted there.
TEST(TwoTandems, EveryLongSentenceArrivesWholeOnceAndIsOnlyShown) {
  auto fast = [](LinkConfigRecord& config) { config.SendDelay = 0; };
  test::LinkSetup harbor(fast), kestrel(fast);
  const std::string port = std::to_string(test::FreeLoopbackPort());
  auto answerer = Start(harbor, "listen:127.0.0.1:" + port);
  ASSERT_TRUE(answerer->WaitForOut(kNotUpYet)) << answerer->Out() << answerer->Err();
  auto caller = Start(kestrel, "tcp:127.0.0.1:" + port);
  ASSERT_TRUE(caller->WaitForOut("Rcvd [ Tandem v2.00 Activated ]")) << caller->Out() << caller->Err();

  // "From Alice: " and the text: sentences of 200 to 267 characters.
  std::vector<std::string> shown;
  for (std::size_t length = 188; length <= 255; ++length) {
    std::string text = std::to_string(length) + ":";
    text += std::string(length - text.size(), 'x');
    harbor.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"});
    shown.push_back("Rcvd [" + ("From Alice: " + text).substr(0, 252) + "]\n");
  }
  harbor.gab.Gab({"post", "DIR", "1", "1", "short one", "--to", "4"});
  ASSERT_TRUE(caller->WaitForOut("Rcvd [From Alice: short one]")) << caller->Out();
  const std::string out = caller->Out();
  for (const std::string& line : shown) EXPECT_EQ(test::Occurrences(out, line), 1u) << line << "\n" << out;
  EXPECT_EQ(test::Occurrences(out, " Rcvd "), shown.size() + 2) << "the activation, the texts, the short one";
  EXPECT_EQ(test::Occurrences(out, " Brod "), 0u) << out;
  for (int node : {1, 3})
    for (const std::string& message : kestrel.gab.Read(node))
      EXPECT_EQ(message.find("\"type\":23,"), std::string::npos) << "posted on the far side: " << message;
  caller->Signal(SIGTERM);
  EXPECT_EQ(caller->WaitForExit(), 0);
}

// Between callers of a listen: line, what GAB says is held within its bound
// (here one line) and goes to the next caller, who is a new session and gets
// no second activation line; the outage outlasted holding (a line was
// dropped), so GAB was told once that the link is down and once that it is
// back.
TEST(TwoTandems, TheNextCallerGetsWhatWasHeldAndGabHearsOfTheOutageOnce) {
  auto fast = [](LinkConfigRecord& config) { config.SendDelay = 0; };
  test::LinkSetup harbor(fast), kestrel(fast);
  const std::string port = std::to_string(test::FreeLoopbackPort());
  test::Environment environment = harbor.Env();
  environment[0].second = "listen:127.0.0.1:" + port;
  environment.push_back({"TANDEM_HOLD", "1/60"});
  test::ServiceProcess answerer(harbor.Argv(), environment);
  ASSERT_TRUE(answerer.WaitForOut(kNotUpYet)) << answerer.Out() << answerer.Err();
  auto caller = Start(kestrel, "tcp:127.0.0.1:" + port);
  ASSERT_TRUE(caller->WaitForOut("Rcvd [ Tandem v2.00 Activated ]")) << caller->Out();
  caller->Signal(SIGTERM);
  EXPECT_EQ(caller->WaitForExit(), 0);
  ASSERT_TRUE(answerer.WaitForOut("Line The line is down")) << answerer.Out();

  harbor.gab.Gab({"post", "DIR", "3", "1", "said to nobody", "--to", "4"});
  harbor.gab.Gab({"post", "DIR", "3", "1", "said to the next caller", "--to", "4"});
  const std::string down = "[The link to Far BBS is down; Tandem is trying to get it back.]";
  EXPECT_TRUE(HasTalk(harbor, 1, "\"text\":\"" + down + "\"")) << answerer.Out();
  caller = Start(kestrel, "tcp:127.0.0.1:" + port);
  ASSERT_TRUE(caller->WaitForOut("Rcvd [From Bob: said to the next caller]")) << caller->Out();
  EXPECT_TRUE(HasTalk(harbor, 1, "\"text\":\"[The link to Far BBS is back.]\"")) << answerer.Out();
  EXPECT_TRUE(answerer.WaitForOut("Line 1 line held while the line was down was sent.\n")) << answerer.Out();
  EXPECT_TRUE(answerer.WaitForOut("Line 1 line dropped.\n")) << answerer.Out();
  caller->Signal(SIGTERM);
  EXPECT_EQ(caller->WaitForExit(), 0);
  const std::string out = caller->Out();
  EXPECT_EQ(out.find("said to nobody"), std::string::npos) << out;
  EXPECT_EQ(out.find("Rcvd [ Tandem v2.00 Activated ]"), std::string::npos) << "one activation, to the first caller";
  EXPECT_EQ(test::Occurrences(answerer.Out(), "Sent [ Tandem v2.00 Activated ]"), 1u) << answerer.Out();
  EXPECT_EQ(test::Occurrences(answerer.Out(), "Brod " + down), 1u) << answerer.Out();
}

}  // namespace
}  // namespace tandem
