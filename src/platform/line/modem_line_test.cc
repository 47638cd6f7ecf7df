// Sending on a line: one byte at a time as the FOSSIL transmit function
// asks, or, while held, every byte of a string in one write at the release.
#include "platform/line/modem_line.h"

#include <gtest/gtest.h>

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
