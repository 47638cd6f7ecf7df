// The real tandem linked to a far BBS behind inetutils telnetd, logging in
// with its connect script: the exchange shows under its own tag and never
// reaches GAB, the password never shows, and text then goes both ways
// with no telnet command among it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/telnetd.h"
#include "support/trace_file.h"

namespace tandem {
namespace {

using namespace std::string_literals;

const char* const kFarBbs =
    "#!/bin/sh\n"
    "stty -echo\n"
    "printf 'Harbor BBS\\r\\nlogin: '\n"
    "read -r name\n"
    "printf 'Password: '\n"
    "read -r password\n"
    "[ \"$password\" = hunter2 ] || { printf 'Wrong.\\r\\n'; exit 1; }\n"
    "printf 'Welcome, %s, to the teleconference\\r\\n' \"$name\"\n"
    "printf 'Sysop: good evening\\r\\n'\n"
    "exec cat\n";

TEST(TelnetBbs, TandemLogsInWithItsScriptAndRelaysBothWays) {
  if (!test::Telnetd::Installed()) GTEST_SKIP() << "inetutils-telnetd is installed by scripts/ensure-deps";
  test::Telnetd server(kFarBbs);
  test::LinkSetup link;
  testing::ScratchDir dir;
  test::Environment environment = link.Env();
  environment[0].second = "telnet:127.0.0.1:" + std::to_string(server.Port());
  environment.push_back({"TANDEM_CHAT1", dir.Write("harbor.chat",
                                                   "abort Wrong.\n"
                                                   "expect \"login: \" 20\n"
                                                   "send kestrel\\r\n"
                                                   "expect Password: 20\n"
                                                   "secret hunter2\\r\n"
                                                   "expect teleconference 20\n")});
  test::ServiceProcess tandem(link.Argv(), environment);
  server.Serve();
  ASSERT_TRUE(tandem.WaitForOut("Line The line is back.")) << tandem.Out() << tandem.Err();
  ASSERT_TRUE(tandem.WaitForOut("Brod Sysop: good evening")) << tandem.Out();

  // The far BBS's line is talk in GAB, exactly; nothing of the login is.
  std::string queued;
  ASSERT_TRUE(test::Eventually([&] {
    for (const std::string& message : link.gab.Read(1)) queued += message + "\n";
    return test::Occurrences(queued, "\"type\":23,") > 0;
  }));
  EXPECT_NE(queued.find("\"text\":\"Sysop: good evening\""), std::string::npos) << queued;
  for (const char* login : {"login", "Password", "kestrel", "hunter2", "Welcome"})
    EXPECT_EQ(queued.find(login), std::string::npos) << login;

  // The script's exchange is shown under its tag, the password never.
  for (const char* shown : {"Chat < Harbor BBS", "Chat < login:", "Chat > kestrel\\r", "Chat > ********",
                            "Chat < Welcome, kestrel, to the teleconference"})
    EXPECT_NE(tandem.Out().find(shown), std::string::npos) << shown << "\n" << tandem.Out();
  EXPECT_EQ(tandem.Out().find("hunter2"), std::string::npos);

  // GAB's talk goes out and the far BBS's echo of it comes back.
  link.gab.Gab({"post", "DIR", "1", "1", "hi far side", "--to", "4"});
  EXPECT_TRUE(tandem.WaitForOut("Rcvd [From Alice: hi far side]")) << tandem.Out();
  EXPECT_EQ(tandem.Out().find('\xFF'), std::string::npos);
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

// The far BBS again, now keeping every byte it reads after the login.
std::string RecordingFarBbs(const std::string& record) {
  std::string bbs = kFarBbs;
  bbs.replace(bbs.find("exec cat\n"), std::string::npos, "stty raw -echo\nexec tee " + record + "\n");
  return bbs;
}

// The line starts down while the script logs in: the activation goes out
// only once the line is up, and what GAB said meanwhile after it, each one
// a whole sentence; the far BBS never reads the tail of one.
TEST(TelnetBbs, AfterTheLoginTheFarBbsReadsWholeSentencesOnly) {
  if (!test::Telnetd::Installed()) GTEST_SKIP() << "inetutils-telnetd is installed by scripts/ensure-deps";
  testing::ScratchDir dir;
  const std::string record = dir / "record";
  test::Telnetd server(RecordingFarBbs(record));
  test::LinkSetup link;  // characters paced by the SendDelay of 6 ms
  test::Environment environment = link.Env();
  environment[0].second = "telnet:127.0.0.1:" + std::to_string(server.Port());
  environment.push_back({"TANDEM_CHAT1", dir.Write("harbor.chat",
                                                   "expect \"login: \" 20\n"
                                                   "send kestrel\\r\n"
                                                   "expect Password: 20\n"
                                                   "secret hunter2\\r\n"
                                                   "expect teleconference 20\n")});
  test::ServiceProcess tandem(link.Argv(), environment);
  ASSERT_TRUE(tandem.WaitForOut("Line The line is not up yet")) << tandem.Out() << tandem.Err();
  link.gab.Gab({"post", "DIR", "1", "1", "said during the login", "--to", "4"});
  ASSERT_TRUE(tandem.WaitForOut("Hold [From Alice: said during the login]")) << tandem.Out();
  server.Serve();
  ASSERT_TRUE(tandem.WaitForOut("Rcvd [From Alice: said during the login]")) << tandem.Out() << tandem.Err();
  link.gab.Gab({"post", "DIR", "1", "1", "and after it", "--to", "4"});
  ASSERT_TRUE(tandem.WaitForOut("Rcvd [From Alice: and after it]")) << tandem.Out();
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);

  // The far BBS's bytes: lines ended by CR (with the NUL or LF telnet may
  // put after it), each empty or a whole sentence.
  std::vector<std::string> sentences;
  std::string line;
  for (char c : testing::ReadFileBytes(record)) {
    if (c == '\0' || c == '\n') continue;
    if (c != '\r') {
      line += c;
      continue;
    }
    if (!line.empty()) sentences.push_back(line);
    line.clear();
  }
  EXPECT_EQ(line, "") << "a sentence without its end";
  const std::vector<std::string> expected = {"[ Tandem v2.00 Activated ]", "[From Alice: said during the login]",
                                             "[From Alice: and after it]", "[ Tandem v2.00 Deactivated ]"};
  ASSERT_GE(sentences.size(), 3u) << testing::ReadFileBytes(record);
  ASSERT_LE(sentences.size(), expected.size()) << testing::ReadFileBytes(record);
  // The far side may hang up before the deactivation is read.
  EXPECT_EQ(sentences, std::vector<std::string>(expected.begin(), expected.begin() + sentences.size()))
      << testing::ReadFileBytes(record);
  EXPECT_EQ(test::Occurrences(tandem.Out(), "Sent [ Tandem v2.00 Activated ]"), 1u) << tandem.Out();
}

// The trace of a login to a far BBS that repeats the password it was
// typed: telnet's negotiation as it went on the wire, the script's exchange
// both ways, the password masked each time it passes.
TEST(TelnetBbs, TheTraceShowsTheNegotiationAndTheLoginWithTheSecretMasked) {
  if (!test::Telnetd::Installed()) GTEST_SKIP() << "inetutils-telnetd is installed by scripts/ensure-deps";
  std::string echoing = kFarBbs;
  const std::string read = "read -r password\n";
  echoing.insert(echoing.find(read) + read.size(), "printf '%s\\r\\n' \"$password\"\n");
  test::Telnetd server(echoing);
  test::LinkSetup link;
  testing::ScratchDir dir;
  const std::string trace = dir / "line.trace";
  test::Environment environment = link.Env();
  environment[0].second = "telnet:127.0.0.1:" + std::to_string(server.Port());
  environment.push_back({"TANDEM_TRACE", trace});
  environment.push_back({"TANDEM_CHAT1", dir.Write("harbor.chat",
                                                   "abort Wrong.\n"
                                                   "expect \"login: \" 20\n"
                                                   "send kestrel\\r\n"
                                                   "expect Password: 20\n"
                                                   "secret hunter2\\r\n"
                                                   "expect teleconference 20\n")});
  test::ServiceProcess tandem(link.Argv(), environment);
  server.Serve();
  ASSERT_TRUE(tandem.WaitForOut("Brod Sysop: good evening")) << tandem.Out() << tandem.Err();
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);

  const std::string traced = testing::ReadFileBytes(trace);
  const std::string in = test::TracedBytes(traced, '<'), out = test::TracedBytes(traced, '>');
  // Our opening first (WILL and DO BINARY, WILL and DO SGA); the server's DO
  // TTYPE, and our WILL TTYPE and terminal type.
  EXPECT_EQ(out.substr(0, 12), "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03"s);
  EXPECT_NE(in.find("\xFF\xFD\x18"s), std::string::npos);
  EXPECT_NE(out.find("\xFF\xFB\x18"s), std::string::npos);
  EXPECT_NE(out.find("\xFF\xFA\x18\x00" "ANSI\xFF\xF0"s), std::string::npos);
  // The login as it went, the password masked in what went out and in its
  // echo, and the far BBS's talk after it.
  for (const char* seen : {"Harbor BBS", "login: ", "Password: ", "Welcome, kestrel", "Sysop: good evening"})
    EXPECT_NE(in.find(seen), std::string::npos) << seen;
  EXPECT_NE(out.find("kestrel\r"), std::string::npos);
  EXPECT_NE(out.find("********\r"), std::string::npos);
  EXPECT_NE(in.find("Password: ********\r"), std::string::npos);
  for (const std::string& where : {traced, in, out}) EXPECT_EQ(where.find("hunter2"), std::string::npos);
  EXPECT_EQ(tandem.Out().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace tandem
