// Two real Tandems, each on its own gabsim directory, linked over loopback:
// one answers on a listen: line, the other calls it. Direct text from a GAB
// user on one side reaches the other side's GAB users as talk; framed talk
// ends in ']' and is only shown there, as a link's own lines are, so two
// links never echo each other.
#include <gtest/gtest.h>

#include <string>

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
    ASSERT_TRUE(answerer->WaitForOut("Activated")) << answerer->Out() << answerer->Err();
    auto caller = Start(kestrel, c.calling + std::string("127.0.0.1:") + port);
    ASSERT_TRUE(answerer->WaitForOut("The line is back.")) << answerer->Out() << answerer->Err();
    ASSERT_TRUE(caller->WaitForOut("Activated")) << caller->Out() << caller->Err();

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
  ASSERT_TRUE(answerer->WaitForOut("Activated")) << answerer->Out() << answerer->Err();
  auto caller = Start(kestrel, "tcp:127.0.0.1:" + port);
  // Refused at once: the caller's line goes down, the answerer names it.
  ASSERT_TRUE(caller->WaitForOut("The line is down")) << caller->Out();
  EXPECT_TRUE(answerer->WaitForOut("Line Caller 127.0.0.1 refused: not allowed on port " + port + "."))
      << answerer->Out();
  EXPECT_EQ(answerer->Err(), "");
  EXPECT_EQ(answerer->Out().find("The line is back."), std::string::npos);
  EXPECT_EQ(answerer->Out().find("Rcvd"), std::string::npos) << "nothing came in";
}

}  // namespace
}  // namespace tandem
