// Sending on a line: one byte at a time as the FOSSIL transmit function
// asks, or, while held, every byte of a string in one write at the release.
// Getting a lost line back on the retry schedule, on the test's clock.
#include "platform/line/modem_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_machine.h"
#include "platform/line/serial/serial_device.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

// A serial device that notes the size of every write handed to it.
class CountingDevice : public SerialDevice {
 public:
  CountingDevice(std::string path, std::vector<std::size_t>& writes, const std::string& locks)
      : SerialDevice(std::move(path), {}, {}, FlowControl::kAsFound, locks), writes_(writes) {}
  ssize_t Write(int fd, const void* bytes, std::size_t count) override {
    writes_.push_back(count);
    return SerialDevice::Write(fd, bytes, count);
  }

 private:
  std::vector<std::size_t>& writes_;
};

class ModemLineSending : public ::testing::Test {
 protected:
  ModemLineSending() : line(std::make_unique<CountingDevice>(pty.SlavePath(), writes, locks.Path())) {
    std::string reason;
    EXPECT_TRUE(line.Open(reason)) << reason;
  }
  void Send(const std::string& bytes) {
    for (char c : bytes) line.Send(static_cast<std::uint8_t>(c));
  }

  FakeMachine machine;
  test::PtyPair pty;
  std::vector<std::size_t> writes;
  testing::ScratchDir locks;  // the line's UUCP lock, apart from the system's
  ModemLine line;
};

TEST_F(ModemLineSending, UnheldBytesGoOutOneWriteEach) {
  Send("ab\r");
  EXPECT_EQ(pty.Read(3), "ab\r");
  EXPECT_EQ(writes, (std::vector<std::size_t>{1, 1, 1}));
}

TEST_F(ModemLineSending, HeldBytesWaitForTheReleaseAndGoOutInOneWrite) {
  line.Hold();
  Send("[From Alice: hello]\r");
  EXPECT_TRUE(writes.empty());
  line.Release();
  EXPECT_EQ(pty.Read(20), "[From Alice: hello]\r");
  EXPECT_EQ(writes, (std::vector<std::size_t>{20}));
  // After the release bytes go out at once again.
  Send("x");
  EXPECT_EQ(pty.Read(1), "x");
  EXPECT_EQ(writes.size(), 2u);
}

TEST_F(ModemLineSending, AHeldStringLongerThanTheBufferArrivesWholeAndInOrder) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i % 253);
  line.Hold();
  Send(bytes);
  line.Release();
  EXPECT_TRUE(pty.Read(bytes.size()) == bytes);
  std::size_t total = 0;
  for (std::size_t n : writes) total += n;
  EXPECT_EQ(total, bytes.size());
  EXPECT_EQ(writes.front(), 4096u);
  EXPECT_LE(writes.size(), 4u);  // full buffers on the way, the rest at the release (a write may be split)
}

// Handed over whole, held strings fill the buffer as their bytes would, in
// order and across a full buffer.
TEST_F(ModemLineSending, HeldStringsHandedWholeGoOutAsTheirBytesWould) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i % 251);
  line.Hold();
  line.Send(std::string_view(bytes).substr(0, 4000));
  line.Send(std::string_view(bytes).substr(4000, 1));
  line.Send(std::string_view(bytes).substr(4001));
  line.Release();
  EXPECT_TRUE(pty.Read(bytes.size()) == bytes);
  std::size_t total = 0;
  for (std::size_t n : writes) total += n;
  EXPECT_EQ(total, bytes.size());
  EXPECT_EQ(writes.front(), 4096u);
}

TEST_F(ModemLineSending, AReleaseWithNothingHeldWritesNothing) {
  line.Hold();
  line.Release();
  EXPECT_TRUE(writes.empty());
}

}  // namespace
}  // namespace tandem::platform

namespace tandem::platform {
namespace {

// A line whose tries come out as the test says: each connection is a pipe
// whose far end the test holds; a hang-up is its far end closed.
class ScriptedLine : public LineEndpoint {
 public:
  enum class Try { kFails, kRefused, kHangs, kOpens };

  int Open(std::string&) override { return Connect(); }
  Progress BeginReopen(int& fd) override {
    ++tries;
    Try next = script.empty() ? Try::kFails : script.front();
    if (!script.empty()) script.erase(script.begin());
    switch (next) {
      case Try::kFails:
        return Progress::kFailed;
      case Try::kRefused:
        refusal_ = "IRC: the link is banned from the server (go away)";
        return Progress::kFailed;
      case Try::kHangs:
        hanging_ = true;
        return Progress::kPending;
      case Try::kOpens:
        fd = Connect();
        return Progress::kOpen;
    }
    return Progress::kFailed;
  }
  Progress ContinueReopen(int&) override { return hanging_ ? Progress::kPending : Progress::kFailed; }
  ssize_t Write(int fd, const void* bytes, std::size_t count) override { return write(fd, bytes, count); }
  bool TakeRefusal(std::string& reason) override {
    if (refusal_.empty()) return false;
    reason = std::move(refusal_);
    refusal_.clear();
    return true;
  }
  void HangUp() {
    close(far_);
    far_ = -1;
  }

  std::vector<Try> script;
  int tries = 0;

 private:
  int Connect() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    if (far_ >= 0) close(far_);
    far_ = ends[1];
    hanging_ = false;
    return ends[0];
  }
  int far_ = -1;
  bool hanging_ = false;
  std::string refusal_;
};

class ModemLineRetries : public ::testing::Test {
 protected:
  ModemLineRetries() {
    auto endpoint = std::make_unique<ScriptedLine>();
    far = endpoint.get();
    line = std::make_unique<ModemLine>(std::move(endpoint), RetryDelays{5000, 600000});
    machine.clock.now = DosDateTime{2026, 12, 21, 23, 59, 0, 0};
    std::string reason;
    EXPECT_TRUE(line->Open(reason)) << reason;
  }
  std::uint64_t Now() { return machine.clock.Milliseconds(); }
  // Serves the line as the relay loop does, 10 ms at a time, until a try
  // has been made; gives how long that took.
  std::uint64_t UntilTheNextTry() {
    const int before = far->tries;
    const std::uint64_t start = Now();
    while (far->tries == before && Now() - start < 3600000) {
      machine.clock.Advance(10);
      line->CharReady();
    }
    return Now() - start;
  }
  std::vector<std::string> Notices() {
    std::vector<std::string> notices;
    for (std::string notice; line->TakeNotice(notice);) notices.push_back(notice);
    return notices;
  }
  // The local time `ms` after the fake clock's 23:59:00.
  static std::string At(std::uint64_t ms) {
    std::uint64_t s = 23 * 3600 + 59 * 60 + (ms + 999) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(s / 3600 % 24), unsigned(s / 60 % 60), unsigned(s % 60));
    return text;
  }

  FakeMachine machine;
  ScriptedLine* far = nullptr;
  std::unique_ptr<ModemLine> line;
};

TEST_F(ModemLineRetries, FailedTriesWaitLongerEachTimeUpToTheCapAndSayWhenTheNextIsDue) {
  far->HangUp();
  line->CharReady();
  ASSERT_EQ(line->TakeChange(), LineChange::kWentDown);
  ASSERT_TRUE(line->NextTryAt());
  EXPECT_LE(*line->NextTryAt() - Now(), 5000u);
  EXPECT_TRUE(Notices().empty()) << "the loss is a change of its own";
  std::uint64_t unshortened = 5000;
  for (int i = 0; i < 10; ++i, unshortened = std::min<std::uint64_t>(unshortened * 2, 600000)) {
    SCOPED_TRACE(i);
    std::uint64_t waited = UntilTheNextTry();
    EXPECT_LE(waited, unshortened + 10);
    EXPECT_GE(waited, unshortened * 4 / 5);
    // The failed try says when the next is due, and the query gives it.
    ASSERT_TRUE(line->NextTryAt());
    std::uint64_t next = *line->NextTryAt();
    EXPECT_EQ(Notices(), (std::vector<std::string>{"No line yet; next try at " + At(next - Now()) + "."}));
  }
  EXPECT_EQ(line->TakeChange(), LineChange::kNone);
  EXPECT_EQ(line->ReopenAttempts(), 10u);
}

TEST_F(ModemLineRetries, ARefusalWaitsTheCapWithANoticeNamingTheReason) {
  far->script = {ScriptedLine::Try::kFails, ScriptedLine::Try::kRefused, ScriptedLine::Try::kFails};
  far->HangUp();
  line->CharReady();
  ASSERT_EQ(line->TakeChange(), LineChange::kWentDown);
  UntilTheNextTry();
  Notices();
  EXPECT_LE(UntilTheNextTry(), 10010u) << "the second try, after 10 s";
  std::vector<std::string> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "IRC: the link is banned from the server (go away); waiting the longest, next try at " +
                            At(*line->NextTryAt() - Now()) + ".");
  std::uint64_t waited = UntilTheNextTry();
  EXPECT_GE(waited, 480000u);
  EXPECT_LE(waited, 600010u);
  EXPECT_GE(UntilTheNextTry(), 480000u) << "the try after a refusal waits the cap too";
}

TEST_F(ModemLineRetries, ATryThatHangsIsGivenUpAfterAMinuteAndNoneStartsMeanwhile) {
  far->script = {ScriptedLine::Try::kHangs, ScriptedLine::Try::kOpens};
  far->HangUp();
  line->CharReady();
  ASSERT_EQ(line->TakeChange(), LineChange::kWentDown);
  UntilTheNextTry();
  EXPECT_FALSE(line->NextTryAt()) << "a try is under way";
  const std::uint64_t began = Now();
  std::uint64_t waited = UntilTheNextTry();
  EXPECT_GE(Now() - began, kTryLimitMs + 10000 * 4 / 5);
  EXPECT_LE(Now() - began, kTryLimitMs + 10000 + 20);
  (void)waited;
  EXPECT_EQ(line->TakeChange(), LineChange::kCameBack);
  EXPECT_TRUE(line->Up());
  EXPECT_FALSE(line->NextTryAt());
}

TEST_F(ModemLineRetries, ALineUpForAMinuteStartsAgainFromTheFirstDelay) {
  struct Case {
    std::uint64_t upFor;
    std::uint64_t longestWait;
  } cases[] = {{10000, 20000}, {60000, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upFor);
    far->script = {ScriptedLine::Try::kFails, ScriptedLine::Try::kOpens};
    far->HangUp();
    line->CharReady();
    UntilTheNextTry();
    UntilTheNextTry();
    ASSERT_TRUE(line->Up());
    machine.clock.Advance(c.upFor);
    far->HangUp();
    line->CharReady();
    ASSERT_FALSE(line->Up());
    std::uint64_t waited = UntilTheNextTry();
    EXPECT_LE(waited, c.longestWait + 10);
    EXPECT_GE(waited, c.longestWait * 4 / 5);
    // Back up for a steady spell before the next case.
    far->script = {ScriptedLine::Try::kOpens};
    UntilTheNextTry();
    ASSERT_TRUE(line->Up());
    machine.clock.Advance(60000);
    Notices();
    while (line->TakeChange() != LineChange::kNone) {
    }
  }
}

}  // namespace
}  // namespace tandem::platform
