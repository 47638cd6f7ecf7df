/*
 * Parses scripts given as text with ParseChatScript and plays the steps through ChatRun against a
 * far side held in memory, with time passed in as plain milliseconds so that no test waits. A test
 * hands in bytes with Received, lets Step move the script on and send, then compares the state,
 * what was sent, and what Shown and TakeRest give. ChatRun keeps only a reference to its steps, so
 * each test holds them in a local that outlives the run. The last test reaches the parser through
 * the port check instead, with a fake environment and scripts in a scratch directory.
 */
#include "platform/line/chat/chat_script.h"

#include <gtest/gtest.h>

#include "platform/line/line_name.h"
#include "platform/system/environment_fake.h"
#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

using Op = ChatStep::Op;

TEST(ChatScript, ReadsEveryCommandWithItsEscapes) {
  // The doubled backslashes leave the escapes for the parser to read: it gets `hunter\x32\r` as
  // typed and must turn hex 32 into '2', giving "hunter2" and a CR. The pause line ends in a real
  // CR LF, whose CR must not become part of the number.
  const char* script =
      "# dial the far BBS\n"
      "abort \"NO CARRIER\"\n"
      "  abort BUSY\n"
      "send ATDT5551234\\r\n"
      "expect CONNECT 60\n"
      "\n"
      "pause 2\r\n"
      "expect \"login: \"\n"
      "send \"kestrel\\r\\n\"\n"
      "secret hunter\\x32\\r\n"
      "send \"say \\\"hi\\\"\\t\\\\\"\n";
  std::string reason;
  std::optional<std::vector<ChatStep>> steps = ParseChatScript(script, reason);
  // Stops the test here on a refused script, since the next check dereferences the optional.
  ASSERT_TRUE(steps) << reason;
  EXPECT_EQ(*steps, (std::vector<ChatStep>{
                        {Op::kAbort, "NO CARRIER", 0},
                        {Op::kAbort, "BUSY", 0},
                        {Op::kSend, "ATDT5551234\r", 0},
                        {Op::kExpect, "CONNECT", 60},
                        {Op::kPause, "", 2},
                        {Op::kExpect, "login: ", 30},  // 30 s unless given
                        {Op::kSend, "kestrel\r\n", 0},
                        {Op::kSecret, "hunter2\r", 0},
                        {Op::kSend, "say \"hi\"\t\\", 0},
                    }));
}

TEST(ChatScript, NamesTheLineItCannotRead) {
  struct Case {
    const char* script;
    const char* reason;
  } cases[] = {
      {"dial 5551234\n", "line 1: unknown command dial"},
      {"# ok\nsend\n", "line 2: expected send TEXT"},
      {"send \"open\n", "line 1: expected send TEXT"},
      {"send a\\q\n", "line 1: expected send TEXT"},
      {"send \\x4\n", "line 1: expected send TEXT"},
      {"expect OK soon\n", "line 1: expected seconds"},
      {"pause\n", "line 1: expected seconds"},
      {"pause 1 2\n", "line 1: unexpected 2"},
      {"send two words\n", "line 1: unexpected words"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so a reason left from the case before cannot satisfy the
    // check.
    std::string reason;
    EXPECT_FALSE(ParseChatScript(c.script, reason)) << c.script;
    EXPECT_EQ(reason, c.reason) << c.script;
  }
}

// The script against a far side the test plays, on the test's clock.
struct Far {
  std::string sent;
  // The sender holds a pointer to this Far, which must outlive it. It reports success each time,
  // so no test here sees the line break.
  ChatRun::Sender Sender() {
    return [this](std::string_view text) {
      sent += text;
      return true;
    };
  }
};

TEST(ChatRun, SendsExpectsAndShowsTheExchangeButNeverASecret) {
  std::string reason;
  auto steps = *ParseChatScript("abort \"NO CARRIER\"\nsend ATDT555\\r\nexpect CONNECT 45\nsecret s3cret\\r\n", reason);
  Far far;
  // The send step takes no time, so the 45 s of the expect count from 1000 and run out at 46000.
  ChatRun run(steps, 1000);
  EXPECT_EQ(run.Step(1000, far.Sender()), ChatRun::State::kRunning);
  EXPECT_EQ(far.sent, "ATDT555\r");
  // The echo ends in CR CR LF and yet must show as one line with no blank one after it. CONNECT is
  // cut in two, so its first half must be kept across a step.
  run.Received("ATDT555\r\r\nCONN");
  EXPECT_EQ(run.Step(45999, far.Sender()), ChatRun::State::kRunning);  // 45 s not yet over
  run.Received("ECT 2400\r\n");
  // The time is up at exactly this step, but the text has already come, and a match goes before
  // the timeout. The secret is then sent in the same step.
  EXPECT_EQ(run.Step(46000, far.Sender()), ChatRun::State::kDone);
  EXPECT_EQ(far.sent, "ATDT555\rs3cret\r");
  std::deque<std::string> shown = run.Shown();
  // A sent CR is shown as its escape. The secret becomes eight asterisks whatever its length, so
  // the window does not tell how long it is.
  EXPECT_EQ(shown, (std::deque<std::string>{"> ATDT555\\r", "< ATDT555", "< CONNECT 2400", "> ********"}));

  // Echoed by the far side, the secret is masked too.
  auto echoed = *ParseChatScript("secret s3cret\\r\nexpect OK\n", reason);
  ChatRun echo(echoed, 0);
  echo.Step(0, far.Sender());
  // The secret was sent with a CR, but here it is also followed by a space and by "!", so masking
  // must not depend on the line end.
  echo.Received("s3cret\r\ns3cret s3cret\r\nOK, s3cret!\r\n");
  EXPECT_EQ(echo.Step(0, far.Sender()), ChatRun::State::kDone);
  EXPECT_EQ(echo.Shown(),
            (std::deque<std::string>{"> ********", "< ********", "< ******** ********", "< OK, ********!"}));
}

// The line the script ended on is its own; what follows is the link's text.
TEST(ChatRun, TextAfterTheLastLineOfTheScriptIsLeftForTheLink) {
  std::string reason;
  auto steps = *ParseChatScript("expect teleconference\n", reason);
  struct Case {
    // All pieces are received before the single Step. In the second case the text is split and CR
    // CR LF counts as one line end, so the rest begins at "Sysop". In the third no line end comes,
    // and the script is done all the same.
    std::vector<std::string> pieces;
    std::string rest;
    std::string shown;
  } cases[] = {
      {{"Welcome to the teleconference\r\nSysop: hi\r\n"}, "Sysop: hi\r\n", "< Welcome to the teleconference"},
      {{"Welcome to the tele", "conference!\r\r\n", "Sysop: hi"}, "Sysop: hi", "< Welcome to the teleconference!"},
      {{"the teleconference"}, "", "< the teleconference"},
  };
  for (const Case& c : cases) {
    Far far;
    ChatRun run(steps, 0);
    for (const std::string& piece : c.pieces) run.Received(piece);
    EXPECT_EQ(run.Step(0, far.Sender()), ChatRun::State::kDone);
    EXPECT_EQ(run.TakeRest(), c.rest);
    EXPECT_EQ(run.Shown(), std::deque<std::string>{c.shown});
  }
}

TEST(ChatRun, AnAbortTextOrATimeoutFailsTheScript) {
  std::string reason;
  auto steps = *ParseChatScript("abort BUSY\nsend ATDT555\\r\nexpect CONNECT 10\n", reason);
  {
    Far far;
    ChatRun run(steps, 0);
    run.Step(0, far.Sender());
    run.Received("\r\nBUSY\r\n");
    // Only 10 ms have passed, far from the 10 s limit, so the failure can come only from the abort
    // text.
    EXPECT_EQ(run.Step(10, far.Sender()), ChatRun::State::kFailed);
    EXPECT_EQ(run.Shown().back(), "The connect script failed: \"BUSY\" came");
  }
  {
    Far far;
    ChatRun run(steps, 0);
    run.Step(0, far.Sender());
    run.Received("RING");
    // The limit is reached at 10 * 1000 ms exactly: 9999 still runs and 10000 fails. "RING" never
    // got a line end, but must be shown before the failure message.
    EXPECT_EQ(run.Step(9999, far.Sender()), ChatRun::State::kRunning);
    EXPECT_EQ(run.Step(10000, far.Sender()), ChatRun::State::kFailed);
    EXPECT_EQ(run.Shown(), (std::deque<std::string>{"> ATDT555\\r", "< RING", "The connect script failed: \"CONNECT\" never came"}));
  }
  {
    // Without seconds, expect waits 30 s.
    Far far;
    auto unsaid = *ParseChatScript("expect CONNECT\n", reason);
    ChatRun run(unsaid, 1000);
    EXPECT_EQ(run.Step(1000, far.Sender()), ChatRun::State::kRunning);
    EXPECT_EQ(run.Step(30999, far.Sender()), ChatRun::State::kRunning);
    EXPECT_EQ(run.Step(31000, far.Sender()), ChatRun::State::kFailed);
  }
}

TEST(ChatRun, TextsAreMatchedHoweverMuchComesWithThem) {
  std::string reason;
  auto steps = *ParseChatScript("expect CONNECT\n", reason);
  for (std::size_t after : {3000u, 4090u, 10000u, 60000u}) {
    SCOPED_TRACE(after);
    // Grows by whole lines, so it ends at or a little above `after` bytes. It arrives in one piece
    // with the text looked for at its front, which must still be found, and the banner must come
    // back byte for byte.
    std::string banner;
    while (banner.size() < after) banner += "Welcome to the board, line " + std::to_string(banner.size()) + "\r\n";
    Far far;
    ChatRun run(steps, 0);
    run.Received("CONNECT 9600\r\n" + banner);
    EXPECT_EQ(run.Step(0, far.Sender()), ChatRun::State::kDone);
    EXPECT_EQ(run.TakeRest(), banner);
  }
  // A text longer than any buffer, in pieces, the script stepped between.
  std::string prompt(5000, '=');
  auto longer = *ParseChatScript("expect " + prompt + "\n", reason);
  Far far;
  ChatRun run(longer, 0);
  // The "x" breaks a match already 3000 characters long, so matching has to begin again after it.
  // The stream is 3000 + 1 + 5000 + 2 + 5 = 8008 bytes, and the prompt is complete only in the
  // last piece, which starts at 7680.
  std::string stream = std::string(3000, '=') + "x" + prompt + "\r\nhello";
  for (std::size_t at = 0; at < stream.size(); at += 512) {
    run.Received(std::string_view(stream).substr(at, 512));
    if (run.Step(0, far.Sender()) != ChatRun::State::kRunning) break;
  }
  // Stepping a script that is already done changes nothing and gives kDone again.
  EXPECT_EQ(run.Step(0, far.Sender()), ChatRun::State::kDone);
  EXPECT_EQ(run.TakeRest(), "hello");
}

TEST(ChatRun, AStreamWithoutALineEndIsShownInPiecesAndASecretInItStaysMasked) {
  std::string reason;
  auto steps = *ParseChatScript("secret hunter2\nexpect never\n", reason);
  Far far;
  ChatRun run(steps, 0);
  run.Step(0, far.Sender());
  std::string stream;
  // The secret comes once in every 7 + 36 * 10 = 367 bytes, out of step with the 512-byte pieces,
  // so some of its copies are cut by a piece boundary.
  for (int i = 0; stream.size() < 300000; ++i) stream += (i % 37 == 0 ? "hunter2" : "abcdefghij");
  for (std::size_t at = 0; at < stream.size(); at += 512) {
    run.Received(std::string_view(stream).substr(at, 512));
    EXPECT_EQ(run.Step(1, far.Sender()), ChatRun::State::kRunning);
  }
  // Ending the run must bring out the tail still waiting for a line end, or the comparison with
  // the whole stream below would fall short.
  run.Fail("done");
  std::string shown;
  for (const std::string& line : run.Shown()) {
    EXPECT_LE(line.size(), 1026u);
    // A secret cut between two shown lines would leave its head or its tail in one of them; these
    // two checks look for either.
    EXPECT_EQ(line.find("hunter"), std::string::npos);
    EXPECT_EQ(line.find("nter2"), std::string::npos);
    // Joins only received text, leaving out the sent secret's line and the failure message.
    if (line.rfind("< ", 0) == 0) shown += line.substr(2);
  }
  std::string masked = stream;
  for (std::size_t at; (at = masked.find("hunter2")) != std::string::npos;) masked.replace(at, 7, "********");
  EXPECT_EQ(shown, masked);
}

TEST(ChatScript, AMissingOrMalformedScriptIsRefusedWithTheLineName) {
  testing::ScratchDir dir;
  FakeEnvironment environment;
  // Port 1 here is COM2, as this check counts ports from 0. The line name itself is well formed,
  // so a refusal can come only from the script.
  environment.variables = {{"TANDEM_COM2", "telnet:bbs.example:23"}, {"TANDEM_CHAT2", dir / "none.chat"}};
  std::string reason;
  EXPECT_FALSE(LineNameOfPortIsWellFormed(1, environment, reason));
  EXPECT_EQ(reason, "TANDEM_CHAT2=" + dir / "none.chat" + ": cannot be read");
  environment.variables["TANDEM_CHAT2"] = dir.Write("bad.chat", "send hi\nwait 5\n");
  EXPECT_FALSE(LineNameOfPortIsWellFormed(1, environment, reason));
  EXPECT_EQ(reason, "TANDEM_CHAT2=" + dir / "bad.chat" + ": line 2: unknown command wait");
  environment.variables["TANDEM_CHAT2"] = dir.Write("good.chat", "send hi\n");
  EXPECT_TRUE(LineNameOfPortIsWellFormed(1, environment, reason)) << reason;
}

}  // namespace
}  // namespace tandem::platform
