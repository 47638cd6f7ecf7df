/*
 * Checks the trace at three depths: the rows made from one transfer, bytes handed straight to the
 * hook, and the file left behind when the driver runs a line over a pseudo-terminal, a loopback
 * socket or a serial server. The driver tests set their environment variables first and initialise
 * the driver after, since that call opens both the line and the trace. From then on the repeated
 * status calls serve the line while a test waits for its far side. The trace is state of the whole
 * process, so it is stopped between lines that need files of their own.
 */
#include "platform/line/line_trace.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/ioctl.h>

#include "platform/fake_machine.h"
#include "platform/line/fossil_linux.h"
#include "platform/line/irc/irc_session.h"
#include "support/byte_stream.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "support/ser2net.h"
#include "support/trace_file.h"

namespace tandem::platform {
namespace {

using namespace std::string_literals;

// The last field is hundredths of a second, printed with two digits: 5 shows as .05.
constexpr DosDateTime kTime{2026, 4, 1, 21, 15, 2, 5};

// Passes the size along with the pointer, so a zero byte inside `bytes` is dumped like the others
// and does not end the row.
std::string Rows(TraceDirection direction, const std::string& bytes) {
  return TraceRows(kTime, direction, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A short row is padded so that its text starts in the same column as a full one's. Bytes outside
// printable ASCII (1b, b3, 7f, 00, ff) show as dots, while a space stays a space. The third case
// has 33 bytes, so it takes rows at offsets 0000, 0010 and 0020, the last with a single byte.
TEST(LineTrace, EachTransferIsAHexDumpWithItsTextBeside) {
  struct {
    TraceDirection direction;
    std::string bytes;
    std::string rows;
  } const kCases[] = {
      {TraceDirection::kOut, "Hi\r",
       "2026-04-01 21:15:02.05 > 0000  48 69 0d                                         |Hi.|\n"},
      {TraceDirection::kIn, "\x1b[1;31m\xb3 ok \x7f\0\xff"s,
       "2026-04-01 21:15:02.05 < 0000  1b 5b 31 3b 33 31 6d b3 20 6f 6b 20 7f 00 ff     |.[1;31m. ok ...|\n"},
      {TraceDirection::kIn, "0123456789abcdef" "0123456789abcdef" "!",
       "2026-04-01 21:15:02.05 < 0000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
       "2026-04-01 21:15:02.05 < 0010  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
       "2026-04-01 21:15:02.05 < 0020  21                                               |!|\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Rows(c.direction, c.bytes), c.rows);
}

// The Linux driver on a pseudo-terminal line, over a machine of fakes.
class TracedLine : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the services copied here are those in place
  // once the fake machine exists; only the FOSSIL driver is replaced. The clock stands still at
  // kTime, which lets a test compare whole rows, stamp included.
  TracedLine() {
    Services services = InstalledServices();
    services.fossil = &driver;
    Install(services);
    machine.clock.now = kTime;
    machine.environment.variables["TANDEM_COM1"] = pty.SlavePath();
    machine.environment.variables["TANDEM_LOCK_DIR"] = dir.Path();
  }
  // Runs while the members still live: the earlier services are back before `driver` is destroyed.
  // Stopping the trace here covers tests that left it open or returned early, since a later
  // StartLineTrace would keep the open one.
  ~TracedLine() override {
    StopLineTrace();
    Install(machine.previous);
  }

  // One short exchange each way. The environment must be set before the call. A failed ASSERT
  // leaves only this function, and the calling test goes on to its own checks.
  void Exchange() {
    ASSERT_EQ(driver.Int14(kFossilInitialise, 0, 0), kFossilSignature) << driver.FailureReason();
    // Held until all three characters are queued, so that they leave in one write and make one
    // row; sent singly they could make three.
    driver.HoldTransmit();
    for (char c : "Hi\r"s) driver.Int14(kFossilTransmit, static_cast<std::uint8_t>(c), 0);
    driver.ReleaseTransmit();
    EXPECT_EQ(pty.Read(3), "Hi\r");
    pty.Write("ok\r\n");
    // Waits for the whole answer before the driver reads, so that one read takes all four bytes
    // and the trace has one row for them.
    ASSERT_TRUE(pty.WaitUntilWaiting(4));
    std::string got;
    // Asks the status before each receive, so a receive is tried only when a byte is there. If
    // nothing more comes the loop gives up, and the comparison below shows what was missing.
    while (got.size() < 4 && test::Eventually([&] { return driver.Int14(kFossilStatus, 0, 0) != 0; }))
      got += static_cast<char>(driver.Int14(kFossilReceive, 0, 0));
    EXPECT_EQ(got, "ok\r\n");
  }

  FakeMachine machine;
  LinuxFossilDriver driver;
  test::PtyPair pty;
  testing::ScratchDir dir;
};

// The earlier text must survive, which shows the file is appended to. With no secret to mask, no
// bytes are held back, so the file can be read while the trace is still open.
TEST_F(TracedLine, TandemTraceGetsEveryByteInAndOutAppended) {
  const std::string trace = dir.Write("line.trace", "earlier\n");
  machine.environment.variables["TANDEM_TRACE"] = trace;
  Exchange();
  EXPECT_EQ(testing::ReadFileBytes(trace),
            "earlier\n"
            "2026-04-01 21:15:02.05 > 0000  48 69 0d                                         |Hi.|\n"
            "2026-04-01 21:15:02.05 < 0000  6f 6b 0d 0a                                      |ok..|\n");
}

TEST_F(TracedLine, WithoutTandemTraceNothingIsTraced) {
  machine.environment.variables["TANDEM_TRACE"] = "";
  Exchange();
  // Checks the flag itself, as it is what TraceLine tests before each transfer.
  EXPECT_FALSE(trace_detail::on);
}

// The directory is missing, so the open fails. Exchange still checks that the bytes pass both
// ways, and comparing all of standard error shows that the message is said just once.
TEST_F(TracedLine, ATraceThatCannotBeOpenedIsSaidAndTheLineStillWorks) {
  machine.environment.variables["TANDEM_TRACE"] = dir / "missing/line.trace";
  Exchange();
  EXPECT_EQ(machine.console.err, "TANDEM_TRACE " + (dir / "missing/line.trace") + ": No such file or directory\n");
  EXPECT_FALSE(trace_detail::on);
}

// A connect script's exchange is traced from the connect on, its secret
// masked both ways: as sent, and in the far side's echo, even when the echo
// comes in pieces; on a line of another character set, as its bytes are
// there.
TEST_F(TracedLine, TheConnectScriptIsTracedWithItsSecretMaskedBothWays) {
  // 84 is an a with diaeresis in code page 437; it goes out as E4 in Latin-1 and as C3 A4 in
  // UTF-8. The UTF-8 echo is cut between those two bytes, so the match has to carry on across a
  // split character.
  struct Case {
    std::string suffix;     // of the line's name
    std::string secret;     // as the script writes it
    std::string sent;       // as it goes on the wire
    std::string echoed[2];  // the far side's echo, in two pieces
  } const cases[] = {
      {"", "hunter2", "hunter2\r", {"hunt", "er2\r\n"}},
      {",latin1", "h\\x84nter2", "h\xE4nter2\r", {"h\xE4n", "ter2\r\n"}},
      {",utf8", "h\\x84nter2", "h\xC3\xA4nter2\r", {"h\xC3", "\xA4nter2\r\n"}},
  };
  const Services installed = InstalledServices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    test::PtyPair far;
    LinuxFossilDriver line;
    Services services = installed;
    services.fossil = &line;
    Install(services);
    const std::string trace = dir / ("line" + c.suffix + ".trace");
    machine.environment.variables["TANDEM_COM1"] = far.SlavePath() + c.suffix;
    machine.environment.variables["TANDEM_TRACE"] = trace;
    machine.environment.variables["TANDEM_CHAT1"] =
        dir.Write("login.chat", "expect Password: 5\nsecret " + c.secret + "\\r\nexpect Welcome 5\n");
    ASSERT_EQ(line.Int14(kFossilInitialise, 0, 0), kFossilSignature) << line.FailureReason();
    // Serves the line until the driver has taken all that the far side wrote. Called after each
    // piece, it keeps "hunt" and "er2" in separate reads, which is the split the mask has to
    // bridge.
    auto drained = [&] {
      return test::Eventually([&] {
        line.Int14(kFossilStatus, 0, 0);
        return far.Waiting() == 0;
      });
    };
    far.Write("Password: ");
    ASSERT_TRUE(drained());
    ASSERT_TRUE(test::Eventually([&] {
      line.Int14(kFossilStatus, 0, 0);
      int waiting = 0;
      return ioctl(far.Master(), FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= c.sent.size();
    }));
    EXPECT_EQ(far.Read(c.sent.size()), c.sent);
    for (const std::string& piece : {c.echoed[0], c.echoed[1], "Welcome\r\n"s}) {
      far.Write(piece);
      ASSERT_TRUE(drained());
    }
    ASSERT_TRUE(test::Eventually([&] {
      line.Int14(kFossilStatus, 0, 0);
      return line.TakeLineChange() == LineChange::kCameBack;
    }));
    // Stopped before the file is read, and before the next case: a trace still open would be kept
    // in place of that case's own file.
    StopLineTrace();
    const std::string traced = testing::ReadFileBytes(trace);
    // The mask is eight stars whatever the secret's length: hunter2 has seven bytes, its UTF-8
    // variant eight.
    EXPECT_EQ(test::TracedBytes(traced, '<'), "Password: ********\r\nWelcome\r\n") << traced;
    EXPECT_EQ(test::TracedBytes(traced, '>'), "********\r") << traced;
    // These letters are common to all three secrets, and would still be legible in the text column
    // where the byte before them shows as a dot.
    EXPECT_EQ(traced.find("nter"), std::string::npos) << traced;
    Install(installed);
  }
}

// On a telnet line a secret's IAC goes doubled, and is masked so.
TEST_F(TracedLine, ASecretHoldingIacIsMaskedAsTelnetSendsIt) {
  const std::string trace = dir / "line.trace";
  const std::uint16_t port = test::FreeLoopbackPort();
  machine.environment.variables["TANDEM_TRACE"] = trace;
  machine.environment.variables["TANDEM_COM1"] = "listen:127.0.0.1:" + std::to_string(port) + ",telnet";
  // The script writes FF once and ends with a carriage return alone. On the wire FF goes as FF FF
  // and the return as CR LF, as `sent` has it.
  machine.environment.variables["TANDEM_CHAT1"] = dir.Write("login.chat", "secret p\\xFFss\\r\nexpect Welcome 5\n");
  ASSERT_EQ(driver.Int14(kFossilInitialise, 0, 0), kFossilSignature) << driver.FailureReason();
  const int fd = test::ConnectLoopback(port);
  test::TcpPeer caller(fd);
  // The opening (WILL and DO BINARY, WILL and DO SGA), then the secret.
  const std::string opening = "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03"s, sent = "p\xFF\xFFss\r\n";
  // Waits for all 19 bytes, 12 of opening and 7 of secret, before reading them: a read that
  // blocked would stop the status calls that serve the line.
  ASSERT_TRUE(test::Eventually([&] {
    driver.Int14(kFossilStatus, 0, 0);
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= opening.size() + sent.size();
  }));
  EXPECT_EQ(caller.Read(opening.size() + sent.size()), opening + sent);
  caller.Write(sent + "Welcome\r\n");
  ASSERT_TRUE(test::Eventually([&] {
    driver.Int14(kFossilStatus, 0, 0);
    return driver.TakeLineChange() == LineChange::kCameBack;
  }));
  StopLineTrace();
  const std::string traced = testing::ReadFileBytes(trace);
  EXPECT_EQ(test::TracedBytes(traced, '>'), opening + "********\r\n") << traced;
  EXPECT_EQ(test::TracedBytes(traced, '<'), "********\r\nWelcome\r\n") << traced;
}

// IRC's password and its SASL answer (of one piece, and of several) are
// secrets of the trace: the protocol lines around them show as they went.
TEST_F(TracedLine, IrcPasswordsAndSaslAnswersAreMasked) {
  const std::string trace = dir / "line.trace";
  machine.environment.variables["TANDEM_TRACE"] = trace;
  // Started before MaskInTrace, which keeps nothing while untraced.
  StartLineTrace(machine.environment);
  // The long password forces an answer in pieces: 14 bytes of names and zeros plus 300 make 314,
  // or 420 characters in Base64, more than the 400 one AUTHENTICATE line may carry. With hunter2
  // it is 21 bytes, 28 characters.
  for (const std::string& password : {"hunter2"s, std::string(300, 'p')}) {
    IrcSettings settings;
    settings.nick = "harbor";
    settings.channel = "#gab";
    settings.password = password;
    MaskInTrace(IrcSecrets(settings));
    IrcSession session(settings);
    session.Start();
    session.Receive(":irc.test CAP * LS :sasl", 0);
    session.Receive(":irc.test CAP * ACK :sasl", 0);
    session.Receive("AUTHENTICATE +", 0);
    // This server offers no sasl, so the password goes by PASS instead, and both ways of sending
    // it are traced.
    IrcSession passing(settings);
    passing.Start();
    passing.Receive(":irc.test CAP * LS :multi-prefix", 0);
    for (IrcSession* s : {&session, &passing}) {
      const std::string& sent = s->Output();
      TraceLine(TraceDirection::kOut, reinterpret_cast<const std::uint8_t*>(sent.data()), static_cast<long>(sent.size()));
    }
    const std::string answer = Base64("harbor"s + '\0' + "harbor" + '\0' + password);
    // Writes out any bytes still held as the possible start of a secret, but leaves the trace open
    // for the second password.
    FlushLineTrace();
    const std::string out = test::TracedBytes(testing::ReadFileBytes(trace), '>');
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    // Eight Base64 characters stand for the six bytes of "harbor", so this finds even the
    // beginning of an answer left unmasked.
    EXPECT_EQ(out.find(answer.substr(0, 8)), std::string::npos) << out;
    EXPECT_NE(out.find("AUTHENTICATE PLAIN\r\nAUTHENTICATE ********\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS ********\r\nNICK harbor\r\n"), std::string::npos) << out;
  }
}

// Below telnet: an RFC 2217 line's negotiation and its commands to the far
// port, and the serial server's answers, as they went on the wire.
TEST_F(TracedLine, AnRfc2217LinesCommandsAreTraced) {
  if (!test::Ser2net::Installed()) GTEST_SKIP() << "ser2net is installed by scripts/ensure-deps";
  test::PtyPair port;
  test::Ser2net server("telnet(rfc2217),tcp", port.SlavePath());
  ASSERT_TRUE(server.Ready());
  const std::string trace = dir / "line.trace";
  machine.environment.variables["TANDEM_TRACE"] = trace;
  machine.environment.variables["TANDEM_COM1"] = "rfc2217:127.0.0.1:" + std::to_string(server.Port()) + "@19200,8N2";
  ASSERT_EQ(driver.Int14(kFossilInitialise, 0, 0), kFossilSignature) << driver.FailureReason();
  // The port's settings alone are not enough to wait for: the server can have set the speed before
  // its answer has been read and traced.
  ASSERT_TRUE(test::Eventually([&] {
    driver.Int14(kFossilStatus, 0, 0);
    termios settings = port.Settings();
    return cfgetospeed(&settings) == B19200 && (settings.c_cflag & CSTOPB) != 0 &&
           test::TracedBytes(testing::ReadFileBytes(trace), '<').find("\xFF\xFA\x2C\x65"s) != std::string::npos;
  }));
  StopLineTrace();
  const std::string traced = testing::ReadFileBytes(trace);
  // Each command is searched for by itself, so neither their order nor what lies between them
  // matters. The speed takes four bytes, highest first: 00 00 4B 00 is 75 x 256 = 19200.
  const std::string in = test::TracedBytes(traced, '<'), out = test::TracedBytes(traced, '>');
  // IAC WILL COM-PORT-OPTION; IAC SB COM-PORT-OPTION SET-BAUDRATE 19200,
  // SET-DATASIZE 8, SET-PARITY none, SET-STOPSIZE 2, each IAC SE.
  for (const std::string& sent : {"\xFF\xFB\x2C"s, "\xFF\xFA\x2C\x01\x00\x00\x4B\x00\xFF\xF0"s,
                                  "\xFF\xFA\x2C\x02\x08\xFF\xF0"s, "\xFF\xFA\x2C\x03\x01\xFF\xF0"s,
                                  "\xFF\xFA\x2C\x04\x02\xFF\xF0"s})
    EXPECT_NE(out.find(sent), std::string::npos) << traced;
  // The server's DO COM-PORT-OPTION and its answer to the speed (101, 19200).
  EXPECT_NE(in.find("\xFF\xFD\x2C"s), std::string::npos) << traced;
  EXPECT_NE(in.find("\xFF\xFA\x2C\x65\x00\x00\x4B\x00\xFF\xF0"s), std::string::npos) << traced;
}

}  // namespace
}  // namespace tandem::platform
