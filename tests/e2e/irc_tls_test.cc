// ircs:// against ngircd's TLS port with a test CA: a verified server
// carries talk; a wrong host name or an unknown CA is refused with its
// reason. The server's password, from the environment or a file, lets the
// link in and never shows anywhere.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <unistd.h>

#include "support/irc_client.h"
#include "support/irc_link.h"
#include "support/loopback.h"
#include "support/test_ca.h"
#include "support/trace_file.h"

namespace tandem {
namespace {

// Real ngircd servers and the real tandem are run against each other here, with a plain IRC client
// on the channel side and GAB on the other. Where the link should come up, a test starts it with
// StartTandem, waits until the channel hears the activation line and only then sends talk. Where
// it should be refused, a ServiceProcess is run to its end, and its exit code and error output are
// compared with a table of cases. The line's name is the first entry of the environment, so those
// tests overwrite that entry and append their other settings.
bool PeersInstalled() { return test::Ngircd::Installed() && test::TestCa::Installed(); }

std::string IrcsName(const std::string& host, std::uint16_t port) {
  return "ircs://harbor@" + host + ":" + std::to_string(port) + "/#gab";
}

TEST(IrcTls, AVerifiedServerCarriesTalkBothWays) {
  if (!PeersInstalled()) GTEST_SKIP() << "ngircd and openssl are installed by scripts/ensure-deps";
  test::TestCa ca({"irc.test", "127.0.0.1"});
  test::Ngircd server({.password = "", .certFile = ca.CertFile(), .keyFile = ca.KeyFile()});
  ASSERT_TRUE(server.Ready());
  test::IrcClient carol(server.Port(), "carol");
  // Carol joins before the link starts, since IRC shows a channel's messages only to those already
  // in it and the activation line is sent once.
  ASSERT_TRUE(carol.Join("#gab"));
  test::LinkSetup link;
  test::GabQueue alice{link.gab, 1, {}};
  // The link goes to the TLS port while carol uses the plain one of the same server, so only the
  // link depends on the certificate.
  auto tandem = test::StartTandem(link, IrcsName("127.0.0.1", server.TlsPort()), {{"TANDEM_IRC_CA", ca.CaFile()}});
  ASSERT_TRUE(carol.WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  carol.Say("#gab", "over TLS");
  EXPECT_TRUE(alice.WaitForPost("<carol> over TLS")) << tandem->Out();
  link.gab.Gab({"post", "DIR", "1", "1", "and back", "--to", "4"});
  EXPECT_TRUE(carol.WaitForMessage("harbor [From Alice: and back]")) << tandem->Out();
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
}

TEST(IrcTls, AWrongHostNameOrAnUnknownCaIsRefusedWithItsReason) {
  if (!PeersInstalled()) GTEST_SKIP() << "ngircd and openssl are installed by scripts/ensure-deps";
  test::TestCa ca({"irc.test", "127.0.0.1"});
  test::Ngircd server({.password = "", .certFile = ca.CertFile(), .keyFile = ca.KeyFile()});
  ASSERT_TRUE(server.Ready());
  // Each case spoils one thing. The first has the right CA but a host the certificate was not made
  // for; the others keep a host it names and change the CA file. "certificate verify failed: "
  // stops at the colon because the detail after it is not compared.
  struct Case {
    std::string host;
    std::string caFile;  // TANDEM_IRC_CA; empty: the system's store
    std::string reason;
  } cases[] = {
      {"localhost", ca.CaFile(), "TLS: certificate does not match host localhost"},
      {"127.0.0.1", ca.OtherCaFile(), "TLS: certificate verify failed: "},
      {"127.0.0.1", "", "TLS: certificate verify failed: "},
      {"127.0.0.1", ca.Directory() + "/missing.pem", "TLS: cannot read CA file " + ca.Directory() + "/missing.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.caFile);
    test::LinkSetup link;
    test::Environment environment = link.Env();
    environment[0].second = IrcsName(c.host, server.TlsPort());
    environment.push_back({"TANDEM_IRC_CA", c.caFile});
    test::ServiceProcess tandem(link.Argv(), environment);
    // The line cannot be had: Tandem ends as for any such line.
    EXPECT_EQ(tandem.WaitForExit(60000), 1);
    EXPECT_NE(tandem.Out().find("Fossil driver is not loaded."), std::string::npos) << tandem.Out();
    EXPECT_NE(tandem.Err().find(environment[0].second + ": " + c.reason), std::string::npos) << tandem.Err();
  }
  // Plain IRC to the TLS port is no way round it: nothing is joined.
  test::IrcClient carol(server.Port(), "carol");
  ASSERT_TRUE(carol.Join("#gab"));
  carol.ListenFor(500);
  // A message from a user starts with nick!user@host, so ":harbor!" would match a join as well as
  // talk.
  EXPECT_EQ(test::CountHolding(carol.Lines(), ":harbor!"), 0u);
}

// ircs:// to a port that speaks no TLS: a server that answers in plain text
// is told apart at once, one that says nothing is given up on after the
// handshake's bound. Either way the line cannot be had, and the node is
// released.
TEST(IrcTls, APortThatSpeaksNoTlsIsRefusedWithItsReason) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd greeting({.password = "", .certFile = "", .keyFile = "", .greets = true});
  // Started with the defaults, this is the server expected to run into the 10 s bound.
  test::Ngircd silent;
  ASSERT_TRUE(greeting.Ready());
  ASSERT_TRUE(silent.Ready());
  // A plain server of the test's own: it reads the hello, answers in words.
  test::TcpListener plain;
  // Started in the loop only for the case that needs it, and joined after the loop. The loop must
  // keep to EXPECT: an ASSERT that failed would return with the thread still joinable, and its
  // destructor would then end the whole test program.
  std::thread answering;
  auto answer = [&] {
    const int caller = plain.Accept();
    if (caller < 0) return;
    char hello[4096];
    constexpr std::string_view kText = ":irc.test NOTICE * :*** This server speaks plain text\r\n";
    // Reading first puts the text where the server's half of the handshake should be. The negation
    // is there because a cast to void alone does not quiet GCC's warning about an unused result.
    if (::read(caller, hello, sizeof hello) > 0) (void)!::write(caller, kText.data(), kText.size());
    // The socket stays open until the link hangs up. Closing with unread bytes can reset the
    // connection and lose the text before the link has read it.
    test::ReadToEnd(caller);
    ::close(caller);
  };
  struct Case {
    std::uint16_t port;
    std::string reason;
  } const cases[] = {
      {greeting.Port(), "TLS: not a TLS server"},
      {plain.Port(), "TLS: not a TLS server"},
      {silent.Port(), "TLS: no handshake with the server within 10 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    if (c.port == plain.Port()) answering = std::thread(answer);
    test::LinkSetup link;
    test::Environment environment = link.Env();
    environment[0].second = IrcsName("127.0.0.1", c.port);
    test::ServiceProcess tandem(link.Argv(), environment);
    // The 60 s leave ample room for the silent server's 10 s.
    EXPECT_EQ(tandem.WaitForExit(60000), 1);
    EXPECT_NE(tandem.Out().find("Fossil driver is not loaded."), std::string::npos) << tandem.Out();
    EXPECT_NE(tandem.Err().find(environment[0].second + ": " + c.reason), std::string::npos) << tandem.Err();
    EXPECT_EQ(link.gab.Presence(4), 0);
  }
  if (answering.joinable()) answering.join();
}

TEST(IrcPassword, ThePasswordLetsTheLinkInAndNeverShows) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  const std::string password = "c0rrect-h0rse";
  test::Ngircd server({.password = password, .certFile = "", .keyFile = ""});
  ASSERT_TRUE(server.Ready());
  test::IrcClient carol(server.Port(), "carol", password);
  ASSERT_TRUE(carol.Join("#gab"));
  testing::ScratchDir dir;
  const std::string trace = dir / "line.trace", log = dir / "traffic.log";
  // The file's content ends in a newline that must not be sent as part of the password, or the
  // server would turn the link away.
  struct Case {
    const char* variable;
    std::string value;
  } cases[] = {
      {"TANDEM_IRC_PASSWORD", password},
      {"TANDEM_IRC_PASSWORD_FILE", dir.Write("irc.secret", password + "\n")},
  };
  // Carol stays connected through both cases and her record grows, so the second run must wait for
  // the second activation line and the second QUIT.
  std::size_t linked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    test::LinkSetup link;
    test::GabQueue alice{link.gab, 1, {}};
    auto tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"),
                                    {{c.variable, c.value}, {"TANDEM_TRACE", trace}, {"TANDEM_LOG", log}});
    ASSERT_TRUE(carol.WaitForMessage("harbor [ Tandem v2.00 Activated ]", ++linked)) << tandem->Out() << tandem->Err();
    carol.Say("#gab", std::string("let in by ") + c.variable);
    EXPECT_TRUE(alice.WaitForPost(std::string("<carol> let in by ") + c.variable)) << tandem->Out();
    tandem->Signal(SIGTERM);
    EXPECT_EQ(tandem->WaitForExit(), 0);
    // The next run takes the same nick, so the server must have let go of this one first.
    ASSERT_TRUE(test::Eventually([&] {
      carol.ListenFor(100);
      return test::CountHolding(carol.Lines(), " QUIT ") == linked;
    }));
    const std::string traced = testing::ReadFileBytes(trace);
    // The trace is searched as written and also as the bytes of each direction put together, '>'
    // sent and '<' received, since a word split over two rows of the dump would not be found in
    // the raw text.
    for (const std::string& where : {tandem->Out(), tandem->Err(), traced, testing::ReadFileBytes(log),
                                     test::TracedBytes(traced, '>'), test::TracedBytes(traced, '<')})
      EXPECT_EQ(where.find(password), std::string::npos) << where;
    // The trace shows the password went, masked, in the registration.
    EXPECT_NE(test::TracedBytes(traced, '>').find("PASS ********\r\nNICK harbor\r\n"), std::string::npos) << traced;
    // Draining first brings the posts still queued into the search.
    alice.Drain();
    for (const std::string& message : alice.seen) EXPECT_EQ(message.find(password), std::string::npos) << message;
  }
}

TEST(IrcPassword, AWrongOrUnreadablePasswordIsRefusedWithItsReason) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server({.password = "sesame", .certFile = "", .keyFile = ""});
  ASSERT_TRUE(server.Ready());
  testing::ScratchDir dir;
  const std::string missing = dir / "missing.secret";
  // Exit code 1 stands for a line that could not be had, 2 for settings refused before any
  // attempt. The second case gives no password at all.
  struct Case {
    test::Environment environment;
    int exitCode;
    std::string reason;
  } cases[] = {
      // The server's own words, after it refused.
      {{{"TANDEM_IRC_PASSWORD", "open-barley"}}, 1, "the server ended the session: "},
      {{}, 1, "the server ended the session: "},
      // Refused before joining GAB.
      {{{"TANDEM_IRC_PASSWORD_FILE", missing}}, 2,
       "cannot read the file " + missing + " named by TANDEM_IRC_PASSWORD_FILE: No such file or directory"},
      {{{"TANDEM_IRC_PASSWORD", "a"}, {"TANDEM_IRC_PASSWORD_FILE", dir.Write("s", "b")}}, 2,
       "both TANDEM_IRC_PASSWORD and TANDEM_IRC_PASSWORD_FILE are set; set only one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    test::LinkSetup link;
    test::Environment environment = link.Env();
    environment[0].second = test::IrcLineName(server, "harbor");
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    test::ServiceProcess tandem(link.Argv(), environment);
    EXPECT_EQ(tandem.WaitForExit(60000), c.exitCode);
    EXPECT_NE(tandem.Err().find(c.reason), std::string::npos) << tandem.Err();
    // Only the first case sets this word; a refusal must not repeat the password that was tried.
    EXPECT_EQ(tandem.Err().find("open-barley"), std::string::npos) << tandem.Err();
    EXPECT_EQ(tandem.Out().find("open-barley"), std::string::npos) << tandem.Out();
  }
}

}  // namespace
}  // namespace tandem
