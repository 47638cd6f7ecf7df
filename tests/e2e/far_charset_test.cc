// The real tandem linked to far BBSes that speak UTF-8, over tcp: (a far
// side of the test's own), telnet: (inetutils telnetd, with a connect
// script) and listen: (callers of the test's own): accents, box drawing and
// a character of four bytes reach GAB in its code page 437, and what GAB's
// users type reaches the far side as UTF-8. And one that speaks Latin-1 on
// a device.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/loopback.h"
#include "support/telnetd.h"

namespace tandem {
namespace {

// UTF-8 typed from the tables: é C3 A9, ╔ E2 95 94, ═ E2 95 90, ─ E2 94 80,
// 😀 F0 9F 98 80.
const std::string kUtf8Line = "Ren\xC3\xA9: \xE2\x95\x94\xE2\x95\x90\xE2\x94\x80 \xF0\x9F\x98\x80 ok";
// The same in code page 437 (é 82h, ╔ C9h, ═ CDh, ─ C4h; the page has no
// 😀) as gabsim shows a message's text.
const std::string kInGab = "Ren\\u0082: \\u00c9\\u00cd\\u00c4 ? ok";
// What Alice types in GAB, in its code page, and the line the far side gets.
const std::string kAliceTypes = "caf\x82 \xC9\xCD\xC4";
const std::string kFarGets = "[From Alice: caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x94\x80]";

// Whether the talk GAB was given for node 1 comes to hold `text`.
bool GabGets(const test::LinkSetup& link, const std::string& text, std::string& queued) {
  return test::Eventually([&] {
    for (const std::string& message : link.gab.Read(1))
      if (message.find("\"type\":23,") != std::string::npos) queued += message + "\n";
    return queued.find("\"text\":\"" + text + "\"") != std::string::npos;
  });
}

TEST(FarCharset, AUtf8FarSideOverTcpBothWays) {
  test::LinkSetup link;
  test::TcpListener far;
  test::Environment environment = link.Env();
  environment[0].second = "tcp:127.0.0.1:" + std::to_string(far.Port()) + ",utf8";
  test::ServiceProcess tandem(link.Argv(), environment);
  test::TcpPeer peer(far.Accept());
  ASSERT_TRUE(tandem.WaitForOut("Activated")) << tandem.Out() << tandem.Err();

  // The four-byte character comes cut in two, in two reads.
  const std::size_t cut = kUtf8Line.find("\xF0\x9F") + 2;
  peer.Write(kUtf8Line.substr(0, cut));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  peer.Write(kUtf8Line.substr(cut) + "\r");
  std::string queued;
  EXPECT_TRUE(GabGets(link, kInGab, queued)) << queued << tandem.Out();

  link.gab.Gab({"post", "DIR", "1", "1", kAliceTypes, "--to", "4"});
  std::string received;
  while (received.find(kFarGets + "\r") == std::string::npos && received.size() < 4096) {
    std::string byte = peer.Read(1);
    if (byte.empty()) break;
    received += byte;
  }
  EXPECT_NE(received.find(kFarGets + "\r"), std::string::npos) << received;
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

// A connect script lies above the conversion: it reads and writes GAB's
// text, so its code page 437 prompt matches the far side's UTF-8 one and
// what it sends arrives as UTF-8.
TEST(FarCharset, AUtf8BbsBehindTelnetdBothWays) {
  if (!test::Telnetd::Installed()) GTEST_SKIP() << "inetutils-telnetd is installed by scripts/ensure-deps";
  testing::ScratchDir dir;
  const std::string record = dir / "record";
  // The far BBS asks "Entrée: " (octal escapes of the UTF-8 bytes), keeps
  // the answer, greets in UTF-8, then echoes every byte it reads and keeps
  // them.
  test::Telnetd server(
      "#!/bin/sh\n"
      "stty -echo\n"
      "printf 'Entr\\303\\251e: '\n"
      "read -r name\n"
      "printf '%s' \"$name\" > " + record + ".name\n"
      "stty raw -echo\n"
      "printf 'Ren\\303\\251: \\342\\225\\224\\342\\225\\220\\342\\224\\200 \\360\\237\\230\\200 ok\\r\\n'\n"
      "exec tee " + record + "\n");
  test::LinkSetup link;
  test::Environment environment = link.Env();
  environment[0].second = "telnet:127.0.0.1:" + std::to_string(server.Port()) + ",utf8";
  environment.push_back({"TANDEM_CHAT1", dir.Write("bbs.chat",
                                                   "expect \"Entr\\x82e: \" 20\n"
                                                   "send \"Ren\\x82\\r\"\n")});
  test::ServiceProcess tandem(link.Argv(), environment);
  server.Serve();
  ASSERT_TRUE(tandem.WaitForOut("Activated")) << tandem.Out() << tandem.Err();
  EXPECT_EQ(testing::ReadFileBytes(record + ".name"), "Ren\xC3\xA9");
  std::string queued;
  EXPECT_TRUE(GabGets(link, kInGab, queued)) << queued << tandem.Out();

  link.gab.Gab({"post", "DIR", "1", "1", kAliceTypes, "--to", "4"});
  EXPECT_TRUE(test::Eventually(
      [&] { return testing::ReadFileBytes(record).find(kFarGets + "\r") != std::string::npos; }))
      << testing::ReadFileBytes(record);
  // Its echo comes back in the page: a link's framed line, shown (in the
  // window's UTF-8) and not posted.
  EXPECT_TRUE(tandem.WaitForOut("Rcvd " + kFarGets)) << tandem.Out();
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

// Callers of a listen line in UTF-8, each one afresh: a character the
// first left unfinished when it hung up is not glued onto the next's.
TEST(FarCharset, Utf8CallersOfAListenLine) {
  test::LinkSetup link;
  const std::uint16_t port = test::FreeLoopbackPort();
  test::Environment environment = link.Env();
  environment[0].second = "listen:127.0.0.1:" + std::to_string(port) + ",utf8";
  test::ServiceProcess tandem(link.Argv(), environment);
  ASSERT_TRUE(tandem.WaitForOut("Waiting for a caller.")) << tandem.Out() << tandem.Err();
  {
    test::TcpPeer first(test::ConnectLoopback(port));
    ASSERT_TRUE(tandem.WaitForOut("Activated")) << tandem.Out() << tandem.Err();
    first.Write("left \xF0\x9F");
  }
  ASSERT_TRUE(tandem.WaitForOut("The line is down; waiting for a caller.")) << tandem.Out();
  test::TcpPeer second(test::ConnectLoopback(port));
  ASSERT_TRUE(test::Eventually([&] { return test::Occurrences(tandem.Out(), "Caller 127.0.0.1 linked") == 2; }))
      << tandem.Out();
  second.Write("\x98\x80" + kUtf8Line + "\r");
  std::string queued;
  EXPECT_TRUE(GabGets(link, "??" + kInGab, queued)) << queued << tandem.Out();

  link.gab.Gab({"post", "DIR", "1", "1", kAliceTypes, "--to", "4"});
  std::string received;
  while (received.find(kFarGets + "\r") == std::string::npos && received.size() < 4096) {
    std::string byte = second.Read(1);
    if (byte.empty()) break;
    received += byte;
  }
  EXPECT_NE(received.find(kFarGets + "\r"), std::string::npos) << received;
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

// A device whose far side writes Latin-1: its accents reach GAB in the
// page, and what Latin-1 lacks (box drawing) goes out as '?'.
TEST(FarCharset, ALatin1FarSideOnADeviceBothWays) {
  test::LinkSetup link;
  test::Environment environment = link.Env();
  environment[0].second = link.line.LinePath() + ",latin1";
  test::ServiceProcess tandem(link.Argv(), environment);
  ASSERT_TRUE(link.line.ReceiveUntil("Activated")) << tandem.Out() << tandem.Err();
  // Latin-1 é E9h, É C9h; the page's é 82h, É 90h.
  link.line.Send("caf\xE9 \xC9t\xE9\r");
  std::string queued;
  EXPECT_TRUE(GabGets(link, "caf\\u0082 \\u0090t\\u0082", queued)) << queued << tandem.Out();
  link.gab.Gab({"post", "DIR", "1", "1", kAliceTypes, "--to", "4"});
  EXPECT_TRUE(link.line.ReceiveUntil("[From Alice: caf\xE9 ???]\r")) << link.line.Received();
  tandem.Signal(SIGTERM);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

}  // namespace
}  // namespace tandem
