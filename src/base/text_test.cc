/*
 * Exercises CountedString at its limits: joins, construction and insertion keep the leading
 * characters and drop the rest, and positions or counts beyond the end are cut back to the text.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tandem {
namespace {

TEST(CountedString, JoinsKeepTheFirstCapacityCharacters) {
  Text text(std::string(250, 'a'));
  // 250 + 7 would make 257, so only five of the seven characters fit.
  text += "bcdefgh";
  EXPECT_EQ(text.Length(), 255u);
  EXPECT_EQ(text.View().substr(250), "bcdef");
  Text joined = Text(std::string(200, 'x')) + Text(std::string(100, 'y'));
  EXPECT_EQ(joined.Length(), 255u);
  EXPECT_EQ(joined[254], 'y');
}

TEST(CountedString, ConstructionCutsToCapacity) {
  CountedString<30> name(std::string(35, 'n'));
  EXPECT_EQ(name.Length(), 30u);
}

TEST(CountedString, InsertAndDeleteStayInsideTheText) {
  Text text("abcdef");
  text.Delete(1, 2);
  EXPECT_EQ(text, "adef");
  // Position 3 holds the last character, so the count of 10 becomes 1.
  text.Delete(3, 10);
  EXPECT_EQ(text, "ade");
  text.Delete(9, 1);
  EXPECT_EQ(text, "ade");
  text.Insert(1, "XY");
  EXPECT_EQ(text, "aXYde");
  text.Insert(99, "!");
  EXPECT_EQ(text, "aXYde!");
  Text full(std::string(255, 'f'));
  full.Insert(0, "ab");
  EXPECT_EQ(full.Length(), 255u);
  EXPECT_EQ(full.View().substr(0, 3), "abf");
}

}  // namespace
}  // namespace tandem
