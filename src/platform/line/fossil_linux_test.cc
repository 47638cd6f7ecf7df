#include "platform/line/fossil_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fake_machine.h"
#include "platform/line/fossil_calls.h"
#include "platform/line/line_name.h"
#include "platform/line/listen/listen_line.h"
#include "platform/line/serial/serial_device.h"
#include "platform/line/serial/uucp_lock.h"
#include "platform/system/run_time_error.h"
#include "support/byte_stream.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/ser2net.h"
#include "support/telnetd.h"

namespace tandem::platform {
namespace {

using namespace std::string_literals;
using test::PtyPair;
namespace testing = tandem::testing;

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
    machine.environment.variables["TANDEM_LOCK_DIR"] = locks_.Path();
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

  // The environment's variables, with a lock directory of the test's own, so
  // that no test takes a UUCP lock in the system's directory.
  void UseVariables(std::map<std::string, std::string> variables) {
    variables.emplace("TANDEM_LOCK_DIR", locks_.Path());
    machine.environment.variables = std::move(variables);
  }

  FakeMachine machine;
  LinuxFossilDriver driver;

 private:
  testing::ScratchDir locks_;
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
    UseVariables({{c.variable, pty.SlavePath()}});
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
    UseVariables({{"TANDEM_COM1", c.line}});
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
      UseVariables({{"TANDEM_COM1", pty.SlavePath() + c.suffix}});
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

// A pseudo-terminal keeps 8 bits without parity whatever it is asked
// (tcsetattr still succeeds): a name asking for other data bits or parity is
// refused, saying what the device kept. Stop bits and flow control reach
// the pseudo-terminal, so those names open, as they ask.
TEST_F(LinuxLine, FramingAndFlowControlAsTheNameAsks) {
  struct Case {
    const char* suffix;
    tcflag_t asked;       // the framing flags asked of a real port
    const char* refusal;  // nullptr: the pseudo-terminal opens
    tcflag_t cflag;       // of CSTOPB | CRTSCTS, once open
    tcflag_t iflag;       // of IXON | IXOFF, once open
  } cases[] = {
      {"@2400,7E2,rtscts", CS7 | PARENB | CSTOPB | CRTSCTS, "the device keeps 8N2, not 7E2", 0, 0},
      {",5O1", CS5 | PARENB | PARODD | CRTSCTS, "the device keeps 8N1, not 5O1", 0, 0},  // flow control as found
      {",6s1", CS6 | PARENB | CMSPAR | CRTSCTS, "the device keeps 8N1, not 6S1", 0, 0},
      {",rtscts,7M1", CS7 | PARENB | PARODD | CMSPAR | CRTSCTS, "the device keeps 8N1, not 7M1", 0, 0},
      {",8E1", CS8 | PARENB | CRTSCTS, "the device keeps 8N1, not 8E1", 0, 0},
      {",8N1,xonxoff", CS8, nullptr, 0, IXON | IXOFF},
      {",8n2,rtscts", CS8 | CSTOPB | CRTSCTS, nullptr, CSTOPB | CRTSCTS, 0},
      {",8N1", CS8 | CRTSCTS, nullptr, CRTSCTS, 0},
      {",xonxoff", CS8 | CSTOPB, nullptr, CSTOPB, IXON | IXOFF},  // stop bits as found
      {"", CS8 | CSTOPB | CRTSCTS, nullptr, CSTOPB | CRTSCTS, 0},
  };
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  constexpr tcflag_t kSeenOnAPty = CSTOPB | CRTSCTS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    PtyPair pty;
    termios found = pty.Settings();
    found.c_cflag = (found.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR)) | CS8 | CSTOPB | CRTSCTS;
    pty.SetSettings(found);
    {
      UseVariables({{"TANDEM_COM1", pty.SlavePath() + c.suffix}});
      LinuxFossilDriver fresh;
      if (c.refusal != nullptr) {
        EXPECT_EQ(fresh.Int14(kFossilInitialise, 0, 0), 0);
        EXPECT_EQ(fresh.FailureReason(), pty.SlavePath() + c.suffix + ": " + c.refusal);
      } else {
        ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
      }
    }
    if (c.refusal == nullptr) {
      termios line = pty.Settings();
      EXPECT_EQ(line.c_cflag & kSeenOnAPty, c.cflag);
      EXPECT_EQ(line.c_iflag & (IXON | IXOFF), c.iflag);
    }
    // A refused device is given back: it opens again as it is.
    UseVariables({{"TANDEM_COM1", pty.SlavePath()}});
    LinuxFossilDriver again;
    EXPECT_EQ(again.Int14(kFossilInitialise, 0, 0), kFossilSignature) << again.FailureReason();

    std::string reason;
    std::optional<LineName> name = ParseLineName(pty.SlavePath() + c.suffix, reason);
    ASSERT_TRUE(name) << reason;
    const DeviceOptions& device = std::get<DeviceOptions>(*name);
    termios port = found;
    MakeRawLine(port);
    if (device.framing) SetFraming(port, *device.framing);
    SetFlowControl(port, device.flow);
    EXPECT_EQ(port.c_cflag & kFraming, c.asked);
  }
}

// What devices keep of what they are asked (a USB adapter without RTS and
// CTS, a driver without mark and space parity), as the refusal says it.
TEST(SerialDevice, WhatADeviceKeptOfTheFramingAndFlowControlIsSaid) {
  auto settings = [](tcflag_t cflag, tcflag_t iflag) {
    termios t{};
    t.c_cflag = cflag | CREAD | CLOCAL;
    t.c_iflag = iflag;
    return t;
  };
  struct Case {
    termios asked, kept;
    std::string said;
  } const cases[] = {
      {settings(CS8, 0), settings(CS8, 0), ""},
      {settings(CS8 | CRTSCTS, 0), settings(CS8, 0), "the device keeps -crtscts, not crtscts"},
      {settings(CS8, IXON | IXOFF), settings(CS8, IXON), "the device keeps -ixoff, not ixoff"},
      {settings(CS8, 0), settings(CS8 | CRTSCTS, 0), "the device keeps crtscts, not -crtscts"},
      {settings(CS7 | PARENB | CRTSCTS, 0), settings(CS8, 0), "the device keeps 8N1 -crtscts, not 7E1 crtscts"},
      {settings(CS8 | PARENB | PARODD | CMSPAR, 0), settings(CS8 | PARENB | CMSPAR, 0), "the device keeps 8S1, not 8M1"},
      {settings(CS8 | CSTOPB, 0), settings(CS8, 0), "the device keeps 8N1, not 8N2"},
      // Without PARENB the other parity bits mean nothing.
      {settings(CS8, 0), settings(CS8 | PARODD | CMSPAR, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FramingNotTaken(c.asked, c.kept), c.said);
}

// Another descriptor of the device, opened without flock: TIOCEXCL keeps
// any further open out while the line is Tandem's, and is given back.
TEST_F(LinuxLine, ADeviceIsTakenForExclusiveUse) {
  PtyPair pty;
  int exclusive = -1;
  {
    LinuxFossilDriver fresh;
    UseVariables({{"TANDEM_COM1", pty.SlavePath()}});
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

// The lock file as other serial programs write it: the PID in ten
// characters, right-aligned, and a newline.
std::string LockHeldBy(pid_t pid) {
  std::string digits = std::to_string(pid);
  return std::string(10 - digits.size(), ' ') + digits + "\n";
}

// A process that has ended and been reaped: its PID names nobody.
pid_t GonePid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(UucpLock, NamesTheDeviceBelowDevWithLinksFollowed) {
  PtyPair pty;
  testing::ScratchDir dir;
  std::filesystem::create_symlink(pty.SlavePath(), dir / "by-id-modem");
  const std::string number = std::filesystem::path(pty.SlavePath()).filename().string();
  EXPECT_EQ(LockName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(LockName("/dev/pts/999999"), "LCK..pts_999999");  // no such device: as written
  EXPECT_EQ(LockName(dir / "by-id-modem"), "LCK..pts_" + number);
  EXPECT_EQ(LockName("/srv/lines/modem"), "LCK..modem");
}

TEST_F(LinuxLine, TheUucpLockFileIsHonouredTakenAndGivenBack) {
  PtyPair pty;
  testing::ScratchDir locks;
  const std::string name = "LCK..pts_" + std::filesystem::path(pty.SlavePath()).filename().string();
  const std::string lock = locks / name;
  machine.environment.variables = {{"TANDEM_COM1", pty.SlavePath()}, {"TANDEM_LOCK_DIR", locks.Path()}};

  // A live lock (our parent runs) refuses the line and stays.
  locks.Write(name, LockHeldBy(getppid()));
  {
    LinuxFossilDriver fresh;
    EXPECT_EQ(fresh.Int14(kFossilInitialise, 0, 0), 0);
    EXPECT_EQ(fresh.FailureReason(), pty.SlavePath() + ": in use by PID " + std::to_string(getppid()));
  }
  EXPECT_EQ(testing::ReadFileBytes(lock), LockHeldBy(getppid()));

  // A stale one is removed, and the lock is ours while the line is.
  for (const std::string& stale : {LockHeldBy(GonePid()), std::string()}) {
    locks.Write(name, stale);
    {
      LinuxFossilDriver fresh;
      ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
      EXPECT_EQ(testing::ReadFileBytes(lock), LockHeldBy(getpid()));
    }
    EXPECT_FALSE(std::filesystem::exists(lock)) << "given back when the line closes";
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
  UseVariables({{"TANDEM_COM2", pty.SlavePath()}});
  FossilInit(2);
  FossilSendString(2, Text("AT\r"), 6);
  EXPECT_EQ(pty.Read(3), "AT\r");
  EXPECT_EQ(machine.clock.pauses, (std::vector<std::uint32_t>{6, 6, 6}));
  pty.Write("OK\r");
  std::string got;
  while (got.size() < 3 && test::Eventually([] { return FossilCharReady(2); })) got += char(FossilReceiveChar(2));
  EXPECT_EQ(got, "OK\r");
}

// Without pauses a string is handed over whole and reaches the line as it
// is, every byte value among it; a port without a line drops it.
TEST_F(LinuxLine, AStringWithoutPausesReachesTheLineWholeAndAPortWithoutALineDropsIt) {
  PtyPair pty;
  ASSERT_TRUE(Init(pty.SlavePath())) << driver.FailureReason();
  const std::string bytes = EveryByte().substr(1, 250);  // a Text holds 255
  FossilSendString(1, Text(bytes), 0);
  FossilSendString(2, Text("to COM2, which has no line"), 0);
  FossilSendString(1, Text("end"), 0);
  EXPECT_EQ(pty.Read(bytes.size() + 3), bytes + "end");
  EXPECT_TRUE(machine.clock.pauses.empty());
  EXPECT_TRUE(driver.TransmitHeld(5, "nothing there")) << "taken, and dropped as a transmit would drop it";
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
  // Served again and again, the line is tried 5 s after it went, then 10 s
  // and 20 s after each failed try, each wait shortened by up to a fifth.
  std::vector<std::uint64_t> tries;
  std::uint64_t last = machine.clock.Milliseconds();
  while (tries.size() < 3) {
    machine.clock.Advance(50);
    for (int call = 0; call < 10; ++call) {
      ASSERT_FALSE(Ready());
      Call(kFossilTransmit, 'x');
    }
    if (driver.ReopenAttempts(0) > tries.size()) {
      tries.push_back(machine.clock.Milliseconds() - last);
      last = machine.clock.Milliseconds();
    }
    ASSERT_EQ(driver.TakeLineChange(), LineChange::kNone);
    ASSERT_LT(machine.clock.Milliseconds(), 100000u);
  }
  std::uint64_t unshortened = 5000;
  for (std::uint64_t waited : tries) {
    EXPECT_GE(waited, unshortened * 4 / 5);
    EXPECT_LE(waited, unshortened + 50);
    unshortened *= 2;
  }
  std::string notice;
  EXPECT_TRUE(driver.TakeLineNotice(notice));
  EXPECT_EQ(notice.substr(0, 25), "No line yet; next try at ");
}

TEST_P(LineWithFarEnd, ALineThatComesBackIsReportedOnceAndCarriesBytesAgain) {
  EXPECT_TRUE(driver.LineUp(0));
  EXPECT_FALSE(driver.LineUp(1)) << "a port without a line";
  far->HangUp();
  ASSERT_EQ(NextChange(), LineChange::kWentDown);
  EXPECT_FALSE(driver.LineUp(0));
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);
  Send("dropped");
  EXPECT_FALSE(driver.LineUp(0));
  far->ComeBack();
  machine.clock.Advance(5000);
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  EXPECT_TRUE(driver.LineUp(0));
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);
  EXPECT_EQ(driver.ReopenAttempts(0), 1u);
  far->Answer();
  far->ExpectReopenedAsFirstOpened();

  far->Write("back\0\xFF"s);
  EXPECT_EQ(Receive(6), "back\0\xFF"s);
  Send("ok\r");
  EXPECT_EQ(far->Read(3), "ok\r");  // nothing sent while down comes first
}

// ser2net in front of a pseudo-terminal, in each of its modes: every byte
// value passes both ways exactly, and ser2net going away is a hang-up.
TEST_F(LinuxLine, ThroughSer2netRawTelnetAndRfc2217EveryByteGoesBothWays) {
  if (!test::Ser2net::Installed()) GTEST_SKIP() << "ser2net is installed by scripts/ensure-deps";
  struct Case {
    const char* accepter;
    const char* kind;
  } cases[] = {{"tcp", "tcp:"}, {"telnet,tcp", "telnet:"}, {"telnet(rfc2217),tcp", "rfc2217:"}};
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepter);
    PtyPair pty;
    // Raw from the start: the knocks below are not echoed back.
    termios raw = pty.Settings();
    cfmakeraw(&raw);
    pty.SetSettings(raw);
    test::Ser2net server(c.accepter, pty.SlavePath());
    ASSERT_TRUE(server.Ready());
    LinuxFossilDriver fresh;
    UseVariables({{"TANDEM_COM1", c.kind + "127.0.0.1:"s + std::to_string(server.Port())}});
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    auto ready = [&] { return (fresh.Int14(kFossilStatus, 0, 0) & kStatusDataReady) != 0; };
    // Once ser2net has the device, what the far end sends comes through. A
    // knock every 20 ms at most, so that a device nobody reads never fills
    // and blocks the test; a line that drops first fails it at once.
    std::string got;
    bool dropped = false;
    auto knocked = std::chrono::steady_clock::time_point();
    ASSERT_TRUE(test::Eventually([&] {
      if (std::chrono::steady_clock::now() - knocked >= std::chrono::milliseconds(20)) {
        pty.Write("+");
        knocked = std::chrono::steady_clock::now();
      }
      while (ready()) got += static_cast<char>(fresh.Int14(kFossilReceive, 0, 0));
      dropped = fresh.TakeLineChange() == LineChange::kWentDown;
      return !got.empty() || dropped;
    }));
    ASSERT_FALSE(dropped) << "the line went down before the far end's bytes came";
    // The knocks still under way end at the first '!'.
    pty.Write("!");
    while (got.back() != '!' && test::Eventually(ready)) got += static_cast<char>(fresh.Int14(kFossilReceive, 0, 0));
    ASSERT_EQ(got.find_first_not_of('+'), got.size() - 1) << got;
    pty.Write(every);
    got.clear();
    while (got.size() < every.size() && test::Eventually(ready)) got += static_cast<char>(fresh.Int14(kFossilReceive, 0, 0));
    EXPECT_EQ(got, every);
    for (char byte : every) fresh.Int14(kFossilTransmit, static_cast<std::uint8_t>(byte), 0);
    EXPECT_EQ(pty.Read(every.size()), every);

    server.Stop();
    LineChange change = LineChange::kNone;
    EXPECT_TRUE(test::Eventually([&] {
      ready();
      change = fresh.TakeLineChange();
      return change != LineChange::kNone;
    }));
    EXPECT_EQ(change, LineChange::kWentDown);
  }
}

// The speed an rfc2217: line asks for is what ser2net sets on the device.
TEST_F(LinuxLine, AnRfc2217LineSetsTheFarPortsSpeed) {
  if (!test::Ser2net::Installed()) GTEST_SKIP() << "ser2net is installed by scripts/ensure-deps";
  for (auto [baud, speed] : {std::pair<const char*, speed_t>{"19200", B19200}, std::pair<const char*, speed_t>{"2400", B2400}}) {
    PtyPair pty;
    test::Ser2net server("telnet(rfc2217),tcp", pty.SlavePath());
    ASSERT_TRUE(server.Ready());
    LinuxFossilDriver fresh;
    UseVariables({
        {"TANDEM_COM1", "rfc2217:127.0.0.1:" + std::to_string(server.Port()) + "@" + baud + ",8N2"}});
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    EXPECT_TRUE(test::Eventually([&] {
      fresh.Int14(kFossilStatus, 0, 0);
      termios settings = pty.Settings();
      return cfgetospeed(&settings) == speed && (settings.c_cflag & CSTOPB) != 0;
    })) << baud;
  }
}

// A port nobody holds now.
std::uint16_t FreePort() {
  test::TcpListener free;
  return free.Port();
}

TEST_F(LinuxLine, AListenLineTakesOneCallerAtATimeAndTellsTheNextOneItIsBusy) {
  const std::uint16_t port = FreePort();
  ASSERT_TRUE(Init("listen:127.0.0.1:" + std::to_string(port))) << driver.FailureReason();
  // Down until a caller comes; sending meanwhile goes nowhere.
  EXPECT_FALSE(Ready());
  Send("nobody hears this");
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone);

  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    test::TcpPeer caller(test::ConnectLoopback(port));
    ASSERT_EQ(NextChange(), LineChange::kCameBack);
    caller.Write("hello\xFF\r");
    EXPECT_EQ(Receive(7), "hello\xFF\r");
    Send("back at you\r");
    EXPECT_EQ(caller.Read(12), "back at you\r");

    int second = test::ConnectLoopback(port);
    ASSERT_GE(second, 0);
    Ready();  // serving the line turns the second caller away
    EXPECT_EQ(test::ReadToEnd(second), "The link is busy. Please call again later.\r\n");
    close(second);
    LineNotice linked, busy;
    ASSERT_TRUE(driver.TakeNotice(linked));
    EXPECT_EQ(linked.kind, LineNotice::Kind::kCaller);
    ASSERT_TRUE(driver.TakeNotice(busy));
    EXPECT_EQ(busy.kind, LineNotice::Kind::kBusy);
    EXPECT_EQ(busy.text, "Caller 127.0.0.1 turned away: the link is busy.");

    caller.Close();
    EXPECT_EQ(NextChange(), LineChange::kWentDown);
  }
}

// With idle=, a caller who sends no text for that long is hung up; text
// starts the time again. The time is the platform clock's.
TEST_F(LinuxLine, AListenLineHangsUpACallerWhoSaysNothingForItsIdleTime) {
  const std::uint16_t port = FreePort();
  ASSERT_TRUE(Init("listen:127.0.0.1:" + std::to_string(port) + ",idle=30")) << driver.FailureReason();
  const int caller = test::ConnectLoopback(port);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  machine.clock.Advance(29000);
  EXPECT_FALSE(Ready());
  ASSERT_EQ(::write(caller, "still here\r", 11), 11);
  EXPECT_EQ(Receive(11), "still here\r");
  machine.clock.Advance(29000);
  EXPECT_FALSE(Ready());
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone) << "text came 29 s ago";
  machine.clock.Advance(1000);
  EXPECT_FALSE(Ready());
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kWentDown);
  EXPECT_EQ(test::ReadToEnd(caller), "") << "hung up";
  ::close(caller);
  LineNotice notice;
  while (driver.TakeNotice(notice) && notice.kind != LineNotice::Kind::kHungUp) {
  }
  EXPECT_EQ(notice.text, "Caller 127.0.0.1 hung up: nothing said for 30 s.");
  EXPECT_EQ(driver.StateOf(0).kind, LineState::Kind::kAwaitingCaller);
}

// A listen: line on [::] takes IPv4 callers too, even where the system's
// default makes IPv6 sockets IPv6 only: in a network namespace of the
// test's own with net.ipv6.bindv6only set, a caller to 127.0.0.1 links.
TEST_F(LinuxLine, AListenLineOnTheIpv6AnyAddressTakesIpv4CallersWhateverTheDefault) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  enum Outcome { kLinked = 0, kNoNamespace = 10, kNotOpened, kNoCaller, kNotLinked, kNoBytes };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(kNoNamespace);
    std::ofstream("/proc/sys/net/ipv6/bindv6only") << "1\n";
    if (testing::ReadFileBytes("/proc/sys/net/ipv6/bindv6only") != "1\n") _exit(kNoNamespace);
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &lo) != 0) _exit(kNoNamespace);
    lo.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &lo) != 0) _exit(kNoNamespace);
    close(s);
    // The namespace is the test's alone: any port is free.
    if (!Init("listen:[::]:2323")) _exit(kNotOpened);
    int caller = test::ConnectLoopback(2323);
    if (caller < 0) _exit(kNoCaller);
    if (NextChange() != LineChange::kCameBack) _exit(kNotLinked);
    if (write(caller, "v4\r", 3) != 3 || Receive(3) != "v4\r") _exit(kNoBytes);
    close(caller);
    _exit(kLinked);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "this machine makes no network namespace";
  EXPECT_EQ(WEXITSTATUS(status), kLinked) << "10 no namespace, 11 not opened, 12 no connection, 13 not linked, 14 no bytes";
}

TEST_F(LinuxLine, AListenLineTakesOnlyTheCallersItsAllowListNames) {
  // Without a list only loopback; with one, only its networks.
  struct Case {
    const char* options;
    bool localCallerLinks;
  } cases[] = {{"", true}, {",allow=10.0.0.0/8", false}, {",allow=127.0.0.0/8", true}, {",allow=127.0.0.2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::uint16_t port = FreePort();
    const std::string onPort = " on port " + std::to_string(port) + ".";
    LinuxFossilDriver fresh;
    UseVariables({{"TANDEM_COM1", "listen:127.0.0.1:" + std::to_string(port) + c.options}});
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    int caller = test::ConnectLoopback(port);
    ASSERT_GE(caller, 0);
    if (c.localCallerLinks) {
      EXPECT_TRUE(test::Eventually([&] {
        fresh.Int14(kFossilStatus, 0, 0);
        return fresh.TakeLineChange() == LineChange::kCameBack;
      }));
      LineNotice notice;
      ASSERT_TRUE(fresh.TakeNotice(notice));
      EXPECT_EQ(notice.kind, LineNotice::Kind::kCaller);
      EXPECT_EQ(notice.text, "Caller 127.0.0.1 linked" + onPort);
    } else {
      fresh.Int14(kFossilStatus, 0, 0);
      EXPECT_EQ(test::ReadToEnd(caller), "") << "closed at once";
      EXPECT_EQ(fresh.TakeLineChange(), LineChange::kNone);
      LineNotice notice;
      ASSERT_TRUE(fresh.TakeNotice(notice));
      EXPECT_EQ(notice.kind, LineNotice::Kind::kRefused);
      EXPECT_EQ(notice.text, "Caller 127.0.0.1 refused: not allowed" + onPort);
      EXPECT_EQ(fresh.StateOf(0).kind, LineState::Kind::kAwaitingCaller);
    }
    EXPECT_EQ(machine.console.err, "") << "nothing on standard error, so nothing over a full screen";
    close(caller);
  }

  // The same for IPv6 callers, and IPv4 ones that an IPv6 socket maps.
  ListenLine any("::", "0", false, {});
  ListenLine listed("::", "0", false, {Network{AF_INET6, {0x20, 0x01, 0x0d, 0xb8}, 32}, Network{AF_INET, {192, 168, 1}, 24}});
  const std::uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::uint8_t mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  const std::uint8_t mappedLan[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 40};
  const std::uint8_t documentation[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_TRUE(any.Allowed(AF_INET6, v6Loopback));
  EXPECT_TRUE(any.Allowed(AF_INET6, mappedLoopback));
  EXPECT_FALSE(any.Allowed(AF_INET6, mappedLan));
  EXPECT_FALSE(any.Allowed(AF_INET6, documentation));
  EXPECT_FALSE(listed.Allowed(AF_INET6, v6Loopback));
  EXPECT_TRUE(listed.Allowed(AF_INET6, mappedLan));
  EXPECT_TRUE(listed.Allowed(AF_INET6, documentation));
  // Mapped entries take mapped callers: the IPv4 loopback as ::ffff:127.0.0.0/104, anyone as ::/0.
  ListenLine mappedEntry("::", "0", false, {Network{AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127}, 104}});
  ListenLine everyone("::", "0", false, {Network{AF_INET6, {}, 0}});
  EXPECT_TRUE(mappedEntry.Allowed(AF_INET6, mappedLoopback));
  EXPECT_FALSE(mappedEntry.Allowed(AF_INET6, mappedLan));
  EXPECT_FALSE(mappedEntry.Allowed(AF_INET6, v6Loopback));
  EXPECT_TRUE(everyone.Allowed(AF_INET6, mappedLan));
  EXPECT_TRUE(everyone.Allowed(AF_INET6, documentation));
  EXPECT_EQ(any.Name(), "listen:[::]:0");
}

TEST_F(LinuxLine, AnIpv6ListenLineNamesItselfAndItsRefusedCallersAsALogWatcherReadsThem) {
  const std::uint16_t port = FreePort();
  const std::string name = "listen:[::]:" + std::to_string(port);
  for (const char* caller : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(caller);
    machine.console.err.clear();
    LinuxFossilDriver fresh;
    UseVariables({{"TANDEM_COM1", name + ",allow=10.0.0.0/8"}});
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    const bool v4 = std::string(caller) == "127.0.0.1";
    int socket = v4 ? test::ConnectLoopback(port) : test::ConnectLoopback6(port);
    ASSERT_GE(socket, 0);
    LineNotice notice;
    ASSERT_TRUE(test::Eventually([&] {
      fresh.Int14(kFossilStatus, 0, 0);
      return fresh.TakeNotice(notice);
    }));
    EXPECT_EQ(notice.kind, LineNotice::Kind::kRefused);
    EXPECT_EQ(notice.text, std::string("Caller ") + (v4 ? "127.0.0.1" : "[::1]") + " refused: not allowed on port " +
                               std::to_string(port) + ".");
    EXPECT_EQ(machine.console.err, "");
    close(socket);
  }
}

TEST_F(LinuxLine, ATelnetListenLineSpeaksTelnetToItsCaller) {
  const std::uint16_t port = FreePort();
  ASSERT_TRUE(Init("listen:127.0.0.1:" + std::to_string(port) + ",telnet")) << driver.FailureReason();
  test::TcpPeer caller(test::ConnectLoopback(port));
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  // The opening: WILL BINARY, DO BINARY, WILL SGA, DO SGA.
  EXPECT_EQ(caller.Read(12), "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03"s);
  caller.Write("\xFF\xFB\x00\xFF\xFD\x00" "a\xFF\xFF" "b\xFF\xFD\x27" "c"s);
  EXPECT_EQ(Receive(4), "a\xFF" "bc");
  EXPECT_EQ(caller.Read(3), "\xFF\xFC\x27");  // NEW-ENVIRON refused
  Send("\xFF!");
  EXPECT_EQ(caller.Read(3), "\xFF\xFF!");
}

TEST_F(LinuxLine, ATelnetLineLogsInToARealTelnetServerWithItsConnectScript) {
  if (!test::Telnetd::Installed()) GTEST_SKIP() << "inetutils-telnetd is installed by scripts/ensure-deps";
  test::Telnetd server(
      "#!/bin/sh\n"
      "stty -echo\n"
      "printf 'Harbor BBS\\r\\nlogin: '\n"
      "read -r name\n"
      "printf 'Password: '\n"
      "read -r password\n"
      "[ \"$password\" = hunter2 ] || { printf 'Wrong.\\r\\n'; exit 1; }\n"
      "printf 'Welcome, %s, to the teleconference\\r\\n' \"$name\"\n"
      "exec cat\n");
  testing::ScratchDir dir;
  UseVariables({
      {"TANDEM_COM1", "telnet:127.0.0.1:" + std::to_string(server.Port())},
      {"TANDEM_CHAT1", dir.Write("login.chat",
                                 "abort Wrong.\n"
                                 "expect \"login: \" 20\n"
                                 "send kestrel\\r\n"
                                 "expect Password: 20\n"
                                 "secret hunter2\\r\n"
                                 "expect teleconference 20\n")}});
  ASSERT_EQ(Call(kFossilInitialise), kFossilSignature) << driver.FailureReason();
  server.Serve();
  // The line is back once the script has logged in; nothing came as text.
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  std::vector<std::string> shown;
  for (std::string line; driver.TakeShownLine(line);) shown.push_back(line);
  EXPECT_EQ(shown, (std::vector<std::string>{"< Harbor BBS", "< login: ", "> kestrel\\r", "< Password: ", "> ********",
                                             "< Welcome, kestrel, to the teleconference"}));

  // Then text both ways, no telnet command among it.
  Send("hello \xFF far side\r");
  EXPECT_EQ(Receive(16), "hello \xFF far side");
  EXPECT_EQ(Receive(1), "\r");
}

// minicom keeps UUCP lock files in /var/lock: it and Tandem each refuse the
// port the other holds, and a lock minicom left behind when killed is stale.
// minicom runs in a mount namespace of its own whose /var/lock is a
// directory of the test's, Tandem's lock directory, so no lock of another
// program on the machine is met.
TEST_F(LinuxLine, MinicomAndTandemRefuseEachOthersPort) {
  const std::string minicom = "/usr/bin/minicom";
  if (access(minicom.c_str(), X_OK) != 0) GTEST_SKIP() << "minicom is installed by scripts/ensure-deps";
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace for minicom's /var/lock needs root";
  PtyPair pty;
  testing::ScratchDir locks;
  const std::string lock = locks / LockName(pty.SlavePath());
  machine.environment.variables = {{"TANDEM_COM1", pty.SlavePath()}, {"TANDEM_LOCK_DIR", locks.Path()}};
  test::PtyProcess::Options options;
  options.argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount --bind \"$0\" /var/lock && exec \"$1\" -D \"$2\"", locks.Path(), minicom, pty.SlavePath()};
  // The PID a lock file names, 0 when there is none.
  auto holder = [&] {
    long pid = 0;
    return std::sscanf(testing::ReadFileBytes(lock).c_str(), "%ld", &pid) == 1 ? pid : 0L;
  };
  {
    test::PtyProcess minicomHolds(options);
    ASSERT_TRUE(test::Eventually([&] { return holder() == minicomHolds.Pid(); })) << minicomHolds.Output();
    LinuxFossilDriver fresh;
    EXPECT_EQ(fresh.Int14(kFossilInitialise, 0, 0), 0);
    EXPECT_EQ(fresh.FailureReason(), pty.SlavePath() + ": in use by PID " + std::to_string(minicomHolds.Pid()));
  }
  {
    // minicom was killed: its lock is stale and ours now.
    LinuxFossilDriver fresh;
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    test::PtyProcess refused(options);
    EXPECT_TRUE(refused.ReadUntilContains("is locked")) << refused.Output();
    EXPECT_EQ(refused.WaitForExit(), 1);
    EXPECT_EQ(testing::ReadFileBytes(lock), LockHeldBy(getpid()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// Each caller of a listen: line meets the connect script before it links:
// one that gives an abort text, or says nothing in time, is closed and the
// line stays down; one that answers links, and what it sent after its
// answer is the first text.
TEST_F(LinuxLine, EachCallerMeetsTheConnectScriptAndOnlyOneThatPassesLinks) {
  const std::uint16_t port = FreePort();
  testing::ScratchDir dir;
  machine.environment.variables["TANDEM_CHAT1"] =
      dir.Write("gate.chat", "send \"who goes there?\\r\\n\"\nabort BUSY\nexpect HELLO 5\n");
  ASSERT_TRUE(Init("listen:127.0.0.1:" + std::to_string(port))) << driver.FailureReason();
  // Serves the line until the script's first words wait for the caller.
  auto greeted = [&](int fd) {
    return test::Eventually([&] {
      Ready();
      int waiting = 0;
      return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    });
  };
  auto hearsAndSays = [&](test::TcpPeer& caller, std::string_view says) {
    EXPECT_EQ(caller.Read(17), "who goes there?\r\n");
    if (!says.empty()) caller.Write(says);
  };
  auto shown = [&] {
    std::vector<std::string> lines;
    for (std::string line; driver.TakeShownLine(line);) lines.push_back(line);
    return lines;
  };
  {
    int fd = test::ConnectLoopback(port);
    test::TcpPeer busy(fd);
    ASSERT_TRUE(greeted(fd));
    hearsAndSays(busy, "BUSY\r\n");
    EXPECT_TRUE(test::Eventually([&] {
      Ready();
      return test::ReadToEnd(fd).empty();
    }));
    EXPECT_EQ(shown().back(), "The connect script failed: \"BUSY\" came");
  }
  {
    int fd = test::ConnectLoopback(port);
    test::TcpPeer silent(fd);
    ASSERT_TRUE(greeted(fd));
    hearsAndSays(silent, "");
    machine.clock.Advance(5000);
    Ready();
    EXPECT_EQ(test::ReadToEnd(fd), "");
    EXPECT_EQ(shown().back(), "The connect script failed: \"HELLO\" never came");
  }
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone) << "never up";
  for (int call = 0; call < 2; ++call) {
    int fd = test::ConnectLoopback(port);
    test::TcpPeer friendly(fd);
    ASSERT_TRUE(greeted(fd));
    hearsAndSays(friendly, "HELLO there\r\nfirst line\r");
    ASSERT_EQ(NextChange(), LineChange::kCameBack) << call;
    EXPECT_EQ(Receive(11), "first line\r");
    EXPECT_EQ(shown(), (std::vector<std::string>{"> who goes there?\\r\\n", "< HELLO there"}));
    friendly.Close();
    EXPECT_EQ(NextChange(), LineChange::kWentDown);
  }
}

// A caller who comes once the linked one has hung up is answered, not told
// busy, after what the one before sent ahead of its hang-up has been taken;
// with a connect script, a caller who answers it and hangs up at once has
// linked, and its line comes before the hang-up.
TEST_F(LinuxLine, ACallerAfterAHangUpIsAnsweredAndTheLastWordsBeforeItAreKept) {
  for (bool script : {false, true}) {
    SCOPED_TRACE(script ? "with a connect script" : "plain");
    const std::uint16_t port = FreePort();
    testing::ScratchDir dir;
    LinuxFossilDriver fresh;
    std::map<std::string, std::string> variables{{"TANDEM_COM1", "listen:127.0.0.1:" + std::to_string(port)}};
    if (script) variables["TANDEM_CHAT1"] = dir.Write("gate.chat", "expect HELLO 5\n");
    UseVariables(variables);
    ASSERT_EQ(fresh.Int14(kFossilInitialise, 0, 0), kFossilSignature) << fresh.FailureReason();
    auto serve = [&] { return (fresh.Int14(kFossilStatus, 0, 0) & kStatusDataReady) != 0; };
    auto change = [&] {
      LineChange got = LineChange::kNone;
      test::Eventually([&] {
        serve();
        got = fresh.TakeLineChange();
        return got != LineChange::kNone;
      });
      return got;
    };
    int first = test::ConnectLoopback(port);
    ASSERT_GE(first, 0);
    if (!script) {
      ASSERT_EQ(change(), LineChange::kCameBack);
    }
    {
      test::TcpPeer caller(first);
      caller.Write(script ? "HELLO\r\nlast words\r" : "last words\r");
      ::shutdown(first, SHUT_WR);
      test::WaitUntilTheHangUpArrived(first);
    }
    // The next caller comes before the hang-up has been read.
    int second = test::ConnectLoopback(port);
    ASSERT_GE(second, 0);
    if (script) {
      ASSERT_EQ(change(), LineChange::kCameBack);
    }
    std::string got;
    while (got.size() < 11 && test::Eventually(serve)) got += static_cast<char>(fresh.Int14(kFossilReceive, 0, 0));
    EXPECT_EQ(got, "last words\r");
    EXPECT_EQ(change(), LineChange::kWentDown);
    if (script) {
      test::TcpPeer next(second);
      next.Write("HELLO\r\n");
      EXPECT_EQ(change(), LineChange::kCameBack);
    } else {
      EXPECT_EQ(change(), LineChange::kCameBack);
      ::shutdown(second, SHUT_WR);
      EXPECT_EQ(test::ReadToEnd(second).find(kLinkBusyText), std::string::npos) << "never told busy";
      close(second);
    }
  }
}

// A far side that echoes the password after the script: the link's text
// never holds it, whole or split by a line end.
TEST_F(LinuxLine, ASecretEchoedAfterTheScriptIsMaskedInTheLinksText) {
  const std::uint16_t port = FreePort();
  testing::ScratchDir dir;
  machine.environment.variables["TANDEM_CHAT1"] = dir.Write("login.chat", "send kestrel\\r\nsecret hunter2\\r\n");
  ASSERT_TRUE(Init("listen:127.0.0.1:" + std::to_string(port))) << driver.FailureReason();
  int fd = test::ConnectLoopback(port);
  test::TcpPeer caller(fd);
  EXPECT_TRUE(test::Eventually([&] {
    Ready();
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= 16;
  }));
  EXPECT_EQ(caller.Read(16), "kestrel\rhunter2\r");
  ASSERT_EQ(NextChange(), LineChange::kCameBack);
  caller.Write("hunter2\r\n");
  caller.Write("hunt\r");
  caller.Write("er2\rbye\r");
  EXPECT_EQ(Receive(24), "********\r\n********\r\rbye\r");
}

}  // namespace
}  // namespace tandem::platform

namespace tandem::platform {
namespace {

// A connect script that fails the same way twice running (a wrong password)
// is not replayed soon: the next try waits the cap, and one notice names
// the reason.
TEST_F(LinuxLine, AConnectScriptThatFailsTheSameWayTwiceWaitsTheCap) {
  test::TcpListener server;
  testing::ScratchDir dir;
  machine.environment.variables["TANDEM_CHAT1"] = dir.Write("login.chat", "abort incorrect\nexpect ogin: 5\n");
  ASSERT_TRUE(Init("tcp:127.0.0.1:" + std::to_string(server.Port()))) << driver.FailureReason();
  auto notices = [&] {
    std::vector<std::string> all;
    for (std::string notice; driver.TakeLineNotice(notice);) all.push_back(notice);
    return all;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    test::TcpPeer far(server.Accept());
    far.Write("Login incorrect\r\n");
    std::vector<std::string> said;
    ASSERT_TRUE(test::Eventually([&] {
      Ready();
      said = notices();
      return !said.empty();
    }));
    ASSERT_EQ(said.size(), 1u);
    ASSERT_TRUE(driver.NextTryAt(0));
    const std::uint64_t wait = *driver.NextTryAt(0) - machine.clock.Milliseconds();
    if (run == 0) {
      EXPECT_EQ(said[0].substr(0, 25), "No line yet; next try at ");
      EXPECT_LE(wait, 5000u);
      machine.clock.Advance(wait);
      Ready();
    } else {
      EXPECT_EQ(said[0].substr(0, 94), "The connect script failed the same way twice (\"incorrect\" came); waiting the longest, next try");
      EXPECT_GE(wait, 480000u);
      EXPECT_LE(wait, 600000u);
    }
  }
  EXPECT_EQ(driver.TakeLineChange(), LineChange::kNone) << "never up";
}

}  // namespace
}  // namespace tandem::platform
