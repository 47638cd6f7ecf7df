#include "platform/line/chat/secret_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandem::platform {
namespace {

TEST(SecretMask, AnEchoIsMaskedWholeOrInPiecesAndEverythingElsePassesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string passed;  // once everything held is let go
  } cases[] = {
      {"whole", {"hunter2\r\n"}, "********\r\n"},
      {"in pieces", {"hu", "nt", "er2\r"}, "********\r"},
      {"split by a line end", {"hunt\r", "er2\r\n"}, "********\r\r\n"},
      {"twice in a line", {"hunter2 hunter2"}, "******** ********"},
      {"inside other text", {"my password is hunter2, ok"}, "my password is ********, ok"},
      {"a start that goes elsewhere", {"hunted\r"}, "hunted\r"},
      {"a start at the very end", {"say hunte"}, "say hunte"},
      {"a start then the whole", {"hhunter2"}, "h********"},
      {"other text", {"hello\r\n"}, "hello\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecretMask mask({"hunter2"});
    std::string out;
    for (const std::string& piece : c.pieces) mask.Pass(piece, 0, out);
    mask.Release(0, out, true);
    EXPECT_EQ(out, c.passed);
  }
}

TEST(SecretMask, AStartFollowedByLineEndsWithoutEndIsLetGoAsItComes) {
  SecretMask mask({"hunter2"});
  const std::string lineEnds(SecretMask::kMostLineEndsInAnEcho, '\r');
  std::string out;
  // Split by as many line ends as an echo may hold, it is still masked.
  mask.Pass("hunt" + lineEnds + "er2", 0, out);
  EXPECT_EQ(out, "********" + lineEnds);
  // One more, and the start goes on; so does the stream of line ends after
  // it, held no longer than the bound, as it comes.
  out.clear();
  mask.Pass("h" + lineEnds + "\r", 0, out);
  EXPECT_EQ(out, "h" + lineEnds + "\r");
  out.clear();
  const std::string flood(1 << 20, '\r');
  mask.Pass("h" + flood, 0, out);
  EXPECT_GE(out.size(), flood.size() - SecretMask::kMostLineEndsInAnEcho - 7);
  mask.Release(0, out, true);
  EXPECT_EQ(out, "h" + flood);
}

TEST(SecretMask, HeldBytesWaitOnlyAsLongAsTheyMayAndNothingIsMaskedWithoutASecret) {
  SecretMask mask({"hunter2"});
  std::string out;
  mask.Pass("ok hun", 1000, out);
  EXPECT_EQ(out, "ok ");
  mask.Release(1000 + SecretMask::kHoldMs - 1, out);
  EXPECT_EQ(out, "ok ");
  mask.Release(1000 + SecretMask::kHoldMs, out);
  EXPECT_EQ(out, "ok hun");

  SecretMask none({""});
  EXPECT_TRUE(none.Empty());
  std::string all;
  none.Pass("anything\r", 0, all);
  EXPECT_EQ(all, "anything\r");
}

}  // namespace
}  // namespace tandem::platform
