#include "platform/line/charset/charset_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

namespace tandem::platform {
namespace {

// A line whose reads give the pieces the test queued, one a read (EAGAIN
// when none waits, the end once hung up), and whose writes take at most
// `room` bytes each.
class PieceLine : public LineEndpoint {
 public:
  int Open(std::string&) override { return 7; }
  Progress BeginReopen(int& fd) override {
    fd = 7;
    return Progress::kOpen;
  }
  Progress ContinueReopen(int& fd) override { return BeginReopen(fd); }
  ssize_t Write(int, const void* bytes, std::size_t count) override {
    ++writes;
    std::size_t taken = std::min(count, room);
    if (taken == 0) {
      errno = EAGAIN;
      return -1;
    }
    far.append(static_cast<const char*>(bytes), taken);
    return static_cast<ssize_t>(taken);
  }
  ssize_t Read(int, void* bytes, std::size_t count) override {
    if (pieces.empty()) {
      if (hungUp) return 0;
      errno = EAGAIN;
      return -1;
    }
    std::string& piece = pieces.front();
    std::size_t taken = std::min(count, piece.size());
    piece.copy(static_cast<char*>(bytes), taken);
    piece.erase(0, taken);
    if (piece.empty()) pieces.pop_front();
    return static_cast<ssize_t>(taken);
  }
  void Close(int) override {}

  std::deque<std::string> pieces;
  bool hungUp = false;
  std::size_t room = SIZE_MAX;
  std::string far;
  int writes = 0;
};

struct Layered {
  explicit Layered(Charset charset) {
    auto inner = std::make_unique<PieceLine>();
    piece = inner.get();
    line = InCharset(std::move(inner), charset);
    std::string reason;
    line->Open(reason);
  }
  // Everything readable now, and how the last read ended.
  std::string ReadAll(ssize_t& last, int& error) {
    std::string text;
    char bytes[64];
    while ((last = line->Read(7, bytes, sizeof bytes)) > 0) text.append(bytes, static_cast<std::size_t>(last));
    error = errno;
    return text;
  }
  // Writes all of `text` as the modem line does: on after a short write,
  // again after a full line.
  void WriteAll(std::string_view text) {
    for (int tries = 0; !text.empty() && tries < 1000; ++tries) {
      ssize_t written = line->Write(7, text.data(), text.size());
      if (written > 0) text.remove_prefix(static_cast<std::size_t>(written));
    }
    EXPECT_TRUE(text.empty());
  }

  PieceLine* piece;
  std::unique_ptr<LineEndpoint> line;
};

TEST(CharsetLine, CodePage437IsTheLineItself) {
  auto inner = std::make_unique<PieceLine>();
  LineEndpoint* raw = inner.get();
  EXPECT_EQ(InCharset(std::move(inner), Charset::kCp437).get(), raw);
}

// A 4-byte character cut at each of its places comes in once, whole, and a
// read that gives only part of one says "nothing yet", never "hung up".
TEST(CharsetLine, AFourByteCharacterCutAtEveryOffsetComesInWhole) {
  const std::string far = "\xE2\x95\x94 \xF0\x9F\x98\x80 caf\xC3\xA9\r";
  for (std::size_t cut = 1; cut < far.size(); ++cut) {
    Layered layered(Charset::kUtf8);
    layered.piece->pieces = {far.substr(0, cut), far.substr(cut)};
    ssize_t last = 0;
    int error = 0;
    std::string gab;
    for (int reads = 0; reads < 4; ++reads) {
      gab += layered.ReadAll(last, error);
      EXPECT_EQ(last, -1) << "cut at " << cut;
      EXPECT_EQ(error, EAGAIN) << "cut at " << cut;
    }
    EXPECT_EQ(gab, "\xC9 ? caf\x82\r") << "cut at " << cut;
  }
}

TEST(CharsetLine, AReadOfOnlyPartOfACharacterIsNotAHangUp) {
  Layered layered(Charset::kUtf8);
  layered.piece->pieces = {"\xF0\x9F"};
  char bytes[64];
  EXPECT_EQ(layered.line->Read(7, bytes, sizeof bytes), -1);
  EXPECT_EQ(errno, EAGAIN);
  layered.piece->pieces = {"\x98", "\x80"};
  ssize_t last = 0;
  int error = 0;
  EXPECT_EQ(layered.ReadAll(last, error), "");
  EXPECT_EQ(layered.ReadAll(last, error), "?");
}

TEST(CharsetLine, ACharacterCutOffByAHangUpIsAQuestionMarkThenTheEnd) {
  Layered layered(Charset::kUtf8);
  layered.piece->pieces = {"bye\xE2\x95"};
  layered.piece->hungUp = true;
  ssize_t last = 0;
  int error = 0;
  EXPECT_EQ(layered.ReadAll(last, error), "bye??");
  EXPECT_EQ(last, 0);
}

// Whatever the line takes of a write, the far side gets the text's
// characters whole and in order, one write after another.
TEST(CharsetLine, AWriteCutAtEveryOffsetReachesTheFarSideWhole) {
  const std::string gab = "\xC9\xCD\x82!";
  const std::string far = "\xE2\x95\x94\xE2\x95\x90\xC3\xA9!";
  for (std::size_t room = 1; room <= far.size(); ++room) {
    Layered layered(Charset::kUtf8);
    layered.piece->room = room;
    layered.WriteAll(gab);
    layered.WriteAll("\r");
    EXPECT_EQ(layered.piece->far, far + "\r") << "room " << room;
  }
}

// A caller that gives up the rest after a short write (an end asked for
// while the line is full) still leaves no half character: its rest goes
// first, before the next write's, or at the next read.
TEST(CharsetLine, TheRestOfACharacterSentInPartGoesFirst) {
  Layered layered(Charset::kUtf8);
  layered.piece->room = 2;
  EXPECT_EQ(layered.line->Write(7, "\xC9" "abc", 4), 1);
  EXPECT_EQ(layered.piece->far, "\xE2\x95");
  layered.piece->room = SIZE_MAX;
  EXPECT_EQ(layered.line->Write(7, "Z", 1), 1);
  EXPECT_EQ(layered.piece->far, "\xE2\x95\x94Z");

  Layered reading(Charset::kUtf8);
  reading.piece->room = 1;
  EXPECT_EQ(reading.line->Write(7, "\x82", 1), 1);
  reading.piece->room = SIZE_MAX;
  ssize_t last = 0;
  int error = 0;
  reading.ReadAll(last, error);
  EXPECT_EQ(reading.piece->far, "\xC3\xA9");
}

TEST(CharsetLine, WhileTheLineIsFullNothingNewIsTaken) {
  Layered layered(Charset::kUtf8);
  layered.piece->room = 1;
  ASSERT_EQ(layered.line->Write(7, "\xC9", 1), 1);
  layered.piece->room = 0;
  EXPECT_EQ(layered.line->Write(7, "A", 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  layered.piece->room = SIZE_MAX;
  EXPECT_EQ(layered.line->Write(7, "A", 1), 1);
  EXPECT_EQ(layered.piece->far, "\xE2\x95\x94" "A");
}

TEST(CharsetLine, EachConnectionStartsAfresh) {
  Layered layered(Charset::kUtf8);
  layered.piece->pieces = {"x\xF0\x9F"};
  ssize_t last = 0;
  int error = 0;
  EXPECT_EQ(layered.ReadAll(last, error), "x");
  layered.line->Close(7);
  int fd = -1;
  ASSERT_EQ(layered.line->BeginReopen(fd), LineEndpoint::Progress::kOpen);
  layered.piece->pieces = {"\x98\x80y"};
  EXPECT_EQ(layered.ReadAll(last, error), "??y");
}

TEST(CharsetLine, Latin1BothWays) {
  Layered layered(Charset::kLatin1);
  layered.piece->pieces = {"caf\xE9 \xC9t\xE9\r"};
  ssize_t last = 0;
  int error = 0;
  EXPECT_EQ(layered.ReadAll(last, error), "caf\x82 \x90t\x82\r");
  layered.WriteAll("caf\x82 \xC9\r");
  EXPECT_EQ(layered.piece->far, "caf\xE9 ?\r");
}

}  // namespace
}  // namespace tandem::platform
