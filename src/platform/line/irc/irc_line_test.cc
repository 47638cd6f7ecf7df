#include "platform/line/irc/irc_line.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "platform/fake_machine.h"
#include "support/byte_stream.h"
#include "support/loopback.h"

namespace tandem::platform {
namespace {

// A scripted IRC server: one caller, lines read and written by the test.
class ScriptedServer {
 public:
  std::uint16_t Port() const { return listener_.Port(); }
  void Accept() { peer_ = listener_.Accept(); }
  // The next line from the client, without CR LF; empty when none came.
  std::string Line() {
    for (;;) {
      if (std::size_t end = received_.find("\r\n"); end != std::string::npos) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 2);
        return line;
      }
      pollfd wait{peer_, POLLIN, 0};
      if (poll(&wait, 1, 10000) <= 0) return "";
      char bytes[1024];
      ssize_t got = recv(peer_, bytes, sizeof bytes, 0);
      if (got <= 0) return "";
      received_.append(bytes, static_cast<std::size_t>(got));
    }
  }
  void Send(const std::string& line) { SendBytes(line + "\r\n"); }
  void SendBytes(const std::string& bytes) {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Whether nothing more came within a short look.
  bool Quiet() {
    pollfd wait{peer_, POLLIN, 0};
    return received_.empty() && poll(&wait, 1, 100) == 0;
  }
  // The server goes away.
  void Close() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }
  ~ScriptedServer() { Close(); }

 private:
  test::TcpListener listener_;
  int peer_ = -1;
  std::string received_;
};

IrcSettings Settings() {
  IrcSettings settings;
  settings.nick = "harbor";
  settings.channel = "#gab";
  return settings;
}

class IrcLineTest : public ::testing::Test {
 protected:
  // Opens the line while the server plays registration and joining.
  int Open(IrcLine& line) {
    std::thread server([&] {
      this->server.Accept();
      EXPECT_EQ(this->server.Line(), "NICK harbor");
      EXPECT_EQ(this->server.Line(), "USER tandem 0 * Tandem");
      this->server.Send(":irc.test 001 harbor :Welcome");
      EXPECT_EQ(this->server.Line(), "JOIN #gab");
      this->server.Send(":harbor!~tandem@host JOIN #gab");
    });
    std::string reason;
    int fd = line.Open(reason);
    server.join();
    EXPECT_GE(fd, 0) << reason;
    return fd;
  }
  static bool Readable(int fd, int timeoutMs) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, timeoutMs) == 1;
  }

  FakeMachine machine;
  ScriptedServer server;
};

TEST_F(IrcLineTest, ItsDescriptorWakesAWaitWhenAHeldLineMayGo) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), {1, 200});
  int fd = Open(line);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(line.Write(fd, "one\rtwo\r", 8), 8);
  EXPECT_EQ(server.Line(), "PRIVMSG #gab one");
  EXPECT_EQ(server.Line(), "PING :tandem.1");
  EXPECT_TRUE(server.Quiet()) << "the second waits for its turn";
  // The caller never waits: a wait on the descriptor ends when it may go.
  machine.clock.Advance(200);
  ASSERT_TRUE(Readable(fd, 10000));
  char text[64];
  EXPECT_EQ(line.Read(fd, text, sizeof text), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(server.Line(), "PRIVMSG #gab two");
  EXPECT_EQ(server.Line(), "PING :tandem.2");
  // Nothing held: the descriptor stays quiet.
  EXPECT_FALSE(Readable(fd, 300));
  line.Close(fd);
}

TEST_F(IrcLineTest, ServerLinesWakeItAndOnlyTalkIsRead) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), kDefaultFloodRate);
  int fd = Open(line);
  ASSERT_GE(fd, 0);
  std::string shown;
  while (line.TakeShownLine(shown)) {
  }
  server.Send("PING :irc.test");
  ASSERT_TRUE(Readable(fd, 10000));
  char text[512];
  EXPECT_EQ(line.Read(fd, text, sizeof text), -1) << "a PING is no text";
  EXPECT_EQ(server.Line(), "PONG irc.test");
  server.Send(":carol!c@h PRIVMSG #gab :hello");
  server.Send(":carol!c@h PRIVMSG harbor :psst");
  ASSERT_TRUE(Readable(fd, 10000));
  ssize_t got = -1;
  ASSERT_TRUE(test::Eventually([&] { return (got = line.Read(fd, text, sizeof text)) > 0; }));
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(got)), "<carol> hello\r");
  ASSERT_TRUE(test::Eventually([&] {
    line.Read(fd, text, sizeof text);
    return line.TakeShownLine(shown);
  }));
  EXPECT_EQ(shown, "Message from carol: psst");
  // The server's last words before it closes say why the line is lost.
  server.Send("ERROR :Closing link: restart");
  ASSERT_TRUE(Readable(fd, 10000));
  EXPECT_TRUE(test::Eventually([&] { return line.Read(fd, text, sizeof text) == 0; }));
  ASSERT_TRUE(line.TakeShownLine(shown));
  EXPECT_EQ(shown, "IRC: the server ended the session: Closing link: restart");
  line.Close(fd);
}

TEST_F(IrcLineTest, AServerLineThatNeverEndsEndsTheLineWithItsReason) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), kDefaultFloodRate);
  int fd = Open(line);
  ASSERT_GE(fd, 0);
  std::string shown;
  while (line.TakeShownLine(shown)) {
  }
  // No IRC line is longer than 512 bytes; 9000 without an end is no line.
  server.SendBytes(":carol!c@h PRIVMSG #gab :" + std::string(9000, 'x'));
  char text[512];
  EXPECT_TRUE(test::Eventually([&] { return line.Read(fd, text, sizeof text) == 0; })) << "the line is down";
  ASSERT_TRUE(line.TakeShownLine(shown));
  EXPECT_EQ(shown, "IRC: the server sent a line too long for IRC");
  line.Close(fd);
}

TEST_F(IrcLineTest, WhatIsHeldAtTheEndGoesOutBeforeQuit) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), {1, 60000});
  int fd = Open(line);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(line.Write(fd, "a\rb\rc\r", 6), 6);
  EXPECT_EQ(server.Line(), "PRIVMSG #gab a");
  EXPECT_EQ(server.Line(), "PING :tandem.1");
  line.Close(fd);
  EXPECT_EQ(server.Line(), "PRIVMSG #gab b");
  EXPECT_EQ(server.Line(), "PING :tandem.2");
  EXPECT_EQ(server.Line(), "PRIVMSG #gab c");
  EXPECT_EQ(server.Line(), "PING :tandem.3");
  EXPECT_EQ(server.Line(), "QUIT :Tandem ended");
}

// Each line is followed by a PING of its own: a refusal before its answer
// refuses it, an answer with none before it delivers it, and a line whose
// connection ends before its answer is lost. The fates come in order.
TEST_F(IrcLineTest, EachLineIsToldDeliveredRefusedOrLostByTheServersAnswers) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), {10, 100});
  int fd = Open(line);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(line.ConfirmsDelivery());
  ASSERT_EQ(line.Write(fd, "one\rtwo\rthree\rfour\r", 19), 19);
  for (const char* expected : {"PRIVMSG #gab one", "PING :tandem.1", "PRIVMSG #gab two", "PING :tandem.2",
                               "PRIVMSG #gab three", "PING :tandem.3", "PRIVMSG #gab four", "PING :tandem.4"})
    EXPECT_EQ(server.Line(), expected);
  server.Send(":irc.test 404 harbor #gab :Cannot send to channel");
  server.Send(":irc.test PONG irc.test :tandem.1");
  server.Send(":irc.test PONG irc.test :tandem.2");
  server.Send(":irc.test 404 harbor #gab :Cannot send to channel");
  server.Send(":irc.test PONG irc.test :tandem.3");
  std::vector<std::string> told;
  char text[64];
  LineDelivery delivery;
  ASSERT_TRUE(test::Eventually([&] {
    line.Read(fd, text, sizeof text);
    while (line.TakeDelivery(delivery))
      told.push_back(delivery.line + (delivery.fate == LineDelivery::Fate::kRefused  ? " refused: " + delivery.reason
                                      : delivery.fate == LineDelivery::Fate::kLost ? " lost"
                                                                                   : " delivered"));
    return told.size() >= 3;
  }));
  // The server goes before it answers for the fourth.
  server.Close();
  EXPECT_TRUE(test::Eventually([&] { return line.Read(fd, text, sizeof text) == 0; }));
  line.Close(fd);
  while (line.TakeDelivery(delivery)) told.push_back(delivery.line + (delivery.fate == LineDelivery::Fate::kLost ? " lost" : " ?"));
  EXPECT_EQ(told, (std::vector<std::string>{"one refused: Cannot send to channel", "two delivered",
                                            "three refused: Cannot send to channel", "four lost"}));
}

}  // namespace
}  // namespace tandem::platform

namespace tandem::platform {
namespace {

// ircs:// whose server answers the hello in plain text: the first open
// fails at once with the reason, and so does getting the line back, shown
// as any try that fails is; the retry schedule goes on from there.
TEST_F(IrcLineTest, ATlsLineWhoseServerAnswersInPlainTextIsNotATlsServer) {
  IrcLine line("127.0.0.1", std::to_string(server.Port()), Settings(), kDefaultFloodRate, IrcTls{});
  auto answerInPlainText = [&] {
    server.Accept();
    server.Quiet();  // a moment for the hello to come
    server.Send(":irc.test NOTICE * :*** Looking up your hostname");
  };
  std::thread plain(answerInPlainText);
  std::string reason;
  EXPECT_EQ(line.Open(reason), -1);
  EXPECT_EQ(reason, "TLS: not a TLS server");
  plain.join();
  server.Close();

  plain = std::thread(answerInPlainText);
  int fd = -1;
  LineEndpoint::Progress progress = line.BeginReopen(fd);
  ASSERT_TRUE(test::Eventually([&] {
    if (progress == LineEndpoint::Progress::kPending) progress = line.ContinueReopen(fd);
    return progress != LineEndpoint::Progress::kPending;
  }));
  plain.join();
  EXPECT_EQ(progress, LineEndpoint::Progress::kFailed);
  std::string shown;
  ASSERT_TRUE(line.TakeShownLine(shown));
  EXPECT_EQ(shown, "IRC: TLS: not a TLS server");
}

}  // namespace
}  // namespace tandem::platform
