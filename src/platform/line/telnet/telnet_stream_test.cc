#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/line/telnet/telnet_line.h"

namespace tandem::platform {
namespace {

// A connection whose far side sends `storm` over and over and takes nothing.
class DeafConnection : public ByteStream {
 public:
  explicit DeafConnection(std::string storm) : storm_(std::move(storm)) {}
  ssize_t Read(void* bytes, std::size_t count) override {
    std::size_t n = 0;
    auto* out = static_cast<char*>(bytes);
    for (; n < count; ++n) out[n] = storm_[at_++ % storm_.size()];
    return static_cast<ssize_t>(n);
  }
  ssize_t Write(const void*, std::size_t) override {
    errno = EAGAIN;
    return -1;
  }

 private:
  std::string storm_;
  std::size_t at_ = 0;
};

TEST(TelnetStream, AFarSideThatReadsNoneOfTheAnswersIsHungUpOnWithTheReason) {
  struct Case {
    const char* what;
    std::string storm;
  } cases[] = {
      {"DO and DONT NAWS toggled", "\xFF\xFD\x1F\xFF\xFE\x1F"},
      {"WILL and WONT ECHO toggled", "\xFF\xFB\x01\xFF\xFC\x01"},
      {"DO TTYPE with SEND asked again and again", "\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetStream stream(std::make_unique<DeafConnection>(c.storm));
    char text[4096];
    ssize_t got = 0;
    std::size_t reads = 0;
    // Each read answers at most a few times its bytes: the cap is met
    // long before this many reads.
    while ((got = stream.Read(text, sizeof text)) < 0 && errno == EAGAIN && ++reads < 10000) {
    }
    ASSERT_EQ(got, -1);
    EXPECT_EQ(errno, ENOBUFS);
    EXPECT_EQ(stream.Failure(), "the far side reads none of the answers (256 KiB unsent); hung up");
    EXPECT_EQ(stream.Name(), "Telnet");
  }
}

}  // namespace
}  // namespace tandem::platform
