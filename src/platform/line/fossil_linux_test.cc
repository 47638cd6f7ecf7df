#include "platform/line/fossil_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fake_machine.h"
#include "platform/line/fossil_calls.h"
#include "platform/system/run_time_error.h"
#include "support/byte_stream.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

using namespace std::string_literals;
using test::PtyPair;

// Every byte value, then the ones a terminal would translate or act on.
std::string EveryByte() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes + "\r\n\x11\x13\r\r\n\x03\x1A\x7F";
}

// The Linux driver, installed over a machine of fakes: the environment and
// the clock are the test's.
class LinuxLine : public ::testing::Test {
 protected:
  LinuxLine() {
    fakes_ = Install({});
    Services services = fakes_;
    services.fossil = &driver;
    Install(services);
  }
  ~LinuxLine() override { Install(fakes_); }

  std::uint16_t Call(std::uint8_t function, std::uint8_t character = 0) { return driver.Int14(function, character, 0); }
  // Names COM1's line and initialises it.
  bool Init(const std::string& line) {
    machine.environment.variables["TANDEM_COM1"] = line;
    return Call(kFossilInitialise) == kFossilSignature;
  }
  bool Ready() { return (Call(kFossilStatus) & kStatusDataReady) != 0; }
  // Receives as the link does: 02h only after 03h said a byte waits.
  std::string Receive(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count && test::Eventually([&] { return Ready(); }))
      bytes += static_cast<char>(Call(kFossilReceive) & 0xFF);
    return bytes;
  }
  void Send(std::string_view bytes) {
    for (char c : bytes) Call(kFossilTransmit, static_cast<std::uint8_t>(c));
  }
  // Serves the line as the relay loop does until a change is reported.
  LineChange NextChange() {
    LineChange change = LineChange::kNone;
    test::Eventually([&] {
      Ready();
      change = driver.TakeLineChange();
      return change != LineChange::kNone;
    });
    return change;
  }

  FakeMachine machine;
  LinuxFossilDriver driver;

 private:
  Services fakes_;
};

TEST_F(LinuxLine, PortsTakeTheirLineFromTheirVariableElseTtyS) {
  PtyPair pty;
  struct Case {
    std::uint16_t port;
    const char* variable;
    const char* reason;  // null: the line opens
  } cases[] = {
      {0, "TANDEM_COM1", nullptr},
      {1, "TANDEM_COM2", nullptr},
      {9, "TANDEM_COM10", nullptr},
      {0xFFFF, "TANDEM_COM0", nullptr},
      {199, "TANDEM_COM199", "/dev/ttyS199: No such file or directory"},
      {0xFFFF, "TANDEM_COM1", "COM0: no line (TANDEM_COM0 is not set)"},
  };
  for (const Case& c : cases) {
    machine.environment.variables = {{c.variable, pty.SlavePath()}};
    LinuxFossilDriver fresh;
    EXPECT_EQ(fresh.Int14(kFossilInitialise, 0, c.port), c.reason ? 0 : kFossilSignature) << c.variable;
    if (c.reason != nullptr) {
      EXPECT_EQ(fresh.FailureReason(), c.reason);
    }
  }
}

TEST_F(LinuxLine, LinesThatCannotBeHadSayWhich) {
  PtyPair pty;
  test::TcpPortHold closed;
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(closed.Port());
  struct Case {
    std::string line;
    std::string reason;
  } cases[] = {
      {pty.SlavePath() + "@12345", pty.SlavePath() + "@12345: invalid speed"},
      {"/nonexistent/line", "/nonexistent/line: No such file or directory"},
      {"/dev/null", "/dev/null: not a terminal"},
      {refused, refused + ": Connection refused"},
      {"tcp:127.0.0.1", "tcp:127.0.0.1: expected tcp:<host>:<port>"},
      {"", "TANDEM_COM1 is empty"},
  };
  for (const Case& c : cases) {
    machine.environment.variables = {{"TANDEM_COM1", c.line}};
    LinuxFossilDriver fresh;
    EXPECT_EQ(fresh.Int14(kFossilInitialise, 0, 0), 0) << c.line;
    EXPECT_EQ(fresh.FailureReason(), c.reason);
  }
}

TEST_F(LinuxLine, InitWithoutALineGivesTheReasonOnStandardError) {
  try {
    FossilInit(200);
    FAIL() << "FossilInit returned";
  } catch (const tandem::ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode(), 1);
  }
  EXPECT_EQ(machine.console.out, "\n\x04 Fossil driver is not loaded.\n");
  EXPECT_EQ(machine.console.err, "/dev/ttyS199: No such file or directory\n");
}

TEST_F(LinuxLine, APortHeldElsewhereIsInUseAndOursIsHeldFromOthers) {
  PtyPair pty;
  int holder = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Init(pty.SlavePath()));
  EXPECT_EQ(driver.FailureReason(), pty.SlavePath() + ": in use");
  close(holder);

  ASSERT_TRUE(Init(pty.SlavePath())) << driver.FailureReason();
  int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST_F(LinuxLine, TheLineIsNotHandedToProgramsTandemStarts) {
  PtyPair pty;
  ASSERT_TRUE(Init(pty.SlavePath())) << driver.FailureReason();
  int lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename());
    std::error_code error;
    if (fd == pty.Slave() || std::filesystem::read_symlink(entry.path(), error) != pty.SlavePath()) continue;
    ++lines;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(LinuxLine, ADeviceIsRawKeepsSpeedAndFlowControlUnlessToldAndStaysSoAfterwards) {
  struct Case {
    const char* suffix;
    bool hardwareFlow;
    speed_t speed;
  } cases[] = {{"", true, B2400}, {"", false, B2400}, {"@9600", true, B9600}, {"@115200", false, B115200}};
  for (const Case& c : cases) {
    PtyPair pty;
    termios found = pty.Settings();
    cfsetispeed(&found, B2400);
    cfsetospeed(&found, B2400);
    found.c_cflag = (found.c_cflag & ~CRTSCTS) | HUPCL | (c.hardwareFlow ? CRTSCTS : 0);
    found.c_iflag |= IXON | IXOFF | ICRNL;
    pty.SetSettings(found);
    {
      machine.environment.variables = {{"TANDEM_COM1", pty.SlavePath() + c.suffix}};
      LinuxFossilDriver fresh;
      ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    }
    // The driver is gone; what it set stays.
    termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), c.speed) << c.suffix;
    EXPECT_EQ(cfgetispeed(&line), c.speed) << c.suffix;
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CLOCAL | CREAD | HUPCL), tcflag_t(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
  }
}

TEST_F(LinuxLine, ReceivedBytesAreReadInBlocksAndServedFromTheBuffer) {
  PtyPair pty;
  ASSERT_TRUE(Init(pty.SlavePath())) << driver.FailureReason();
  std::string block;
  for (int i = 0; i < 3000; ++i) block += static_cast<char>(i * 7);
  pty.Write(block);
  ASSERT_TRUE(pty.WaitUntilWaiting(block.size()));
  EXPECT_TRUE(Ready());
  EXPECT_EQ(pty.Waiting(), 0u);  // one read took the whole block

  pty.Write("next");
  ASSERT_TRUE(pty.WaitUntilWaiting(4));
  std::string got;
  for (std::size_t i = 0; i < block.size() && Ready(); ++i) got += static_cast<char>(Call(kFossilReceive));
  EXPECT_EQ(got, block);
  EXPECT_EQ(pty.Waiting(), 4u);  // all of it came from the buffer
  EXPECT_EQ(Receive(4), "next");
}

TEST_F(LinuxLine, SendStringPausesAfterEachCharacterOnARealLine) {
  PtyPair pty;
  machine.environment.variables = {{"TANDEM_COM2", pty.SlavePath()}};
  FossilInit(2);
  FossilSendString(2, Text("AT\r"), 6);
  EXPECT_EQ(pty.Read(3), "AT\r");
  EXPECT_EQ(machine.clock.pauses, (std::vector<std::uint32_t>{6, 6, 6}));
  pty.Write("OK\r");
  std::string got;
  while (got.size() < 3 && test::Eventually([] { return FossilCharReady(2); })) got += char(FossilReceiveChar(2));
  EXPECT_EQ(got, "OK\r");
}

// Whether thread `tid` of this process is asleep. A sender in the driver
// sleeps only while it waits for room on the line.
bool Asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  std::size_t name = text.rfind(')');
  return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

TEST_F(LinuxLine, SendingToAFullLineWaitsUntilItDrainsAndLosesNothing) {
  PtyPair pty;
  ASSERT_TRUE(Init(pty.SlavePath())) << driver.FailureReason();
  std::string bytes;
  for (int i = 0; i < 128 * 1024; ++i) bytes += static_cast<char>(i % 251);

  pid_t sender = gettid();
  std::atomic<bool> sending = false;
  bool senderWaited = false;
  std::string drained;
  std::thread drain([&] {
    while (!sending) std::this_thread::yield();
    senderWaited = test::Eventually([&] { return Asleep(sender); });
    drained = pty.Read(bytes.size());
  });
  sending = true;
  Send(bytes);
  drain.join();
  EXPECT_TRUE(senderWaited);
  EXPECT_EQ(drained.size(), bytes.size());
  EXPECT_TRUE(drained == bytes);
}

// The far end of a line: what the driver opens, and how it can fail.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  virtual std::string LineName() = 0;
  // Takes the connection the driver made.
  virtual void Answer() {}
  virtual void Write(std::string_view bytes) = 0;
  virtual std::string Read(std::size_t count) = 0;
  // The line goes, and cannot be had until it comes back.
  virtual void HangUp() = 0;
  virtual void ComeBack() = 0;
  // Checks the line as the driver left it after opening it again.
  virtual void ExpectReopenedAsFirstOpened() {}
};

// A pseudo-terminal reached through a symbolic link, so that a new one can
// take its place, as a USB adapter plugged in again does.
class PtyFarEnd : public FarEnd {
 public:
  PtyFarEnd() { PointTo(pty_->SlavePath()); }

  std::string LineName() override { return link_ + "@9600"; }
  void Write(std::string_view bytes) override { pty_->Write(bytes); }
  std::string Read(std::size_t count) override { return pty_->Read(count); }
  void HangUp() override {
    pty_->HangUp();
    PointTo(directory_ / "gone");
  }
  void ComeBack() override {
    pty_ = std::make_unique<PtyPair>();
    PointTo(pty_->SlavePath());
  }
  void ExpectReopenedAsFirstOpened() override {
    termios line = pty_->Settings();
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(line.c_cflag & HUPCL, 0u);
  }

 private:
  void PointTo(const std::string& target) {
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(target, link_);
  }

  std::unique_ptr<PtyPair> pty_ = std::make_unique<PtyPair>();
  testing::ScratchDir directory_{"tandem-line"};
  std::string link_ = directory_ / "line";
};

// A serial server on the loopback interface that closes or resets the
// connection and stops listening, then listens again on the same port,
// which is held meanwhile.
class TcpFarEnd : public FarEnd {
 public:
  explicit TcpFarEnd(bool reset) : reset_(reset), listener_(std::make_unique<test::TcpListener>(hold_.Port())) {}

  std::string LineName() override { return "tcp:127.0.0.1:" + std::to_string(hold_.Port()); }
  void Answer() override { peer_.Take(listener_->Accept()); }
  void Write(std::string_view bytes) override { peer_.Write(bytes); }
  std::string Read(std::size_t count) override { return peer_.Read(count); }
  void HangUp() override {
    if (reset_) {
      peer_.Reset();
    } else {
      peer_.Close();
    }
    listener_.reset();
  }
  void ComeBack() override { listener_ = std::make_unique<test::TcpListener>(hold_.Port()); }

 private:
  bool reset_;
  test::TcpPortHold hold_;
  std::unique_ptr<test::TcpListener> listener_;
  test::TcpPeer peer_;
};

enum class Far { kPty, kTcpClosed, kTcpReset };

class LineWithFarEnd : public LinuxLine, public ::testing::WithParamInterface<Far> {
 protected:
  void SetUp() override {
    if (GetParam() == Far::kPty) {
      far = std::make_unique<PtyFarEnd>();
    } else {
      far = std::make_unique<TcpFarEnd>(GetParam() == Far::kTcpReset);
    }
    ASSERT_TRUE(Init(far->LineName())) << driver.FailureReason();
    far->Answer();
  }

  std::unique_ptr<FarEnd> far;
};

std::string FarName(const ::testing::TestParamInfo<Far>& info) {
  const char* names[] = {"Pty", "TcpClosed", "TcpReset"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, LineWithFarEnd, ::testing::Values(Far::kPty, Far::kTcpClosed, Far::kTcpReset), FarName);

TEST_P(LineWithFarEnd, EveryByteGoesBothWaysAsItIs) {
  std::string bytes = EveryByte();
  far->Write(bytes);
  EXPECT_EQ(Receive(bytes.size()), bytes);
  Send(bytes);
  EXPECT_EQ(far->Read(bytes.size()), bytes);
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);
}

TEST_P(LineWithFarEnd, AHangUpIsReportedOnceAndTriedAgainOnlyOnSchedule) {
  far->HangUp();
  Send("lost");  // neither blocks nor raises SIGPIPE
  ASSERT_EQ(NextChange(), LineChange::kWentDown);
  std::uint64_t down = machine.clock.Milliseconds();
  struct Step {
    std::uint64_t after;  // milliseconds since the line went down
    std::uint32_t attempts;
  } steps[] = {{0, 0},      {4999, 0},  {5000, 1},   {34999, 1},  {35000, 2},
               {64999, 2},  {65000, 3}, {200000, 4}, {229999, 4}, {230000, 5}};
  for (const Step& step : steps) {
    machine.clock.Advance(down + step.after - machine.clock.Milliseconds());
    for (int call = 0; call < 1000; ++call) {
      ASSERT_FALSE(Ready());
      Call(kFossilTransmit, 'x');
    }
    EXPECT_EQ(driver.ReopenAttempts(0), step.attempts) << step.after;
    EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone) << step.after;
  }
}

TEST_P(LineWithFarEnd, ALineThatComesBackIsReportedOnceAndCarriesBytesAgain) {
  far->HangUp();
  ASSERT_EQ(NextChange(), LineChange::kWentDown);
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);
  Send("dropped");
  far->ComeBack();
  machine.clock.Advance(5000);
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);
  EXPECT_EQ(driver.ReopenAttempts(0), 1u);
  far->Answer();
  far->ExpectReopenedAsFirstOpened();

  far->Write("back\0\xFF"s);
  EXPECT_EQ(Receive(6), "back\0\xFF"s);
  Send("ok\r");
  EXPECT_EQ(far->Read(3), "ok\r");  // nothing sent while down comes first
}

}  // namespace
}  // namespace tandem::platform
