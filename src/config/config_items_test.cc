/*
 * Checks the number parser, the text shown for stored values, the bytes each numeric item writes,
 * and the padding of the name. The parser cases need no settings; the others work on a fixture's
 * own record and run through tables of cases. Writing goes through SetItemValue, so the display
 * cases also prove that a value survives the round trip through its field.
 */
#include "config/config_items.h"

#include <gtest/gtest.h>

#include <string>

#include "base/link_config.h"

namespace tandem {
namespace {

TEST(ReadItemNumber, ReadsSignedDecimalOrHexadecimalAndZeroForAnythingElse) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"12", 12},
      {"0012", 12},
      {"  12", 12},
      {"+7", 7},
      {"-5", -5},
      {" -0", 0},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},  // a 32-bit pattern
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-999999999", -999999999},
      // Not a number, or not one completely: 0.
      {"", 0},
      {"   ", 0},
      {"xyz", 0},
      {"12x", 0},
      {"1 2", 0},
      {"12 ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"0x1F", 0},
      {"+-1", 0},
      {"$100000000", 0},
      // A decimal number above 2147483647: 0.
      {"2147483648", 0},
      {"9999999999", 0},
  };
  // The text is printed in quotes so that a failing case made of blanks can be told from the empty
  // one.
  for (const Case& c : cases) EXPECT_EQ(ReadItemNumber(c.text), c.value) << '"' << c.text << '"';
}

// GoogleTest builds a new fixture for each test, so changes to this record do not carry over into
// the next one.
class ItemsTest : public ::testing::Test {
 protected:
  // The settings the editor is handed.
  LinkConfigRecord config = TheStoredSettings().Config;
};

// Several values lie above the item's `last`, such as 65535 for item 11 and 1000 for item 12,
// because storing and showing apply no limit.
TEST_F(ItemsTest, ValuesAreShownAsTheItemSays) {
  struct Case {
    int item;
    std::int64_t value;
    const char* shown;
  } cases[] = {
      {2, 1, " On  "},         {2, 0, " Off "},     {2, 9, " On  "},
      {3, 1, " Off "},         {3, 0, " On  "},     {3, 2, " Off "},
      {5, 0, " 0ms "},         {5, 15, " 15ms "},   {6, 5, " 5s "},
      {10, 0, "          0 "}, {10, 2147483647, " 2147483647 "},
      {10, -5, "         -5 "},  // outside the range: shown, never cut
      {11, 65535, " 65535 "},  {12, 255, " 255 "},  {12, 1000, " 1000 "},
      {13, 30, "    30 "},
  };
  for (const Case& c : cases) {
    SetItemValue(config, Item(c.item), c.value);
    EXPECT_EQ(ItemValue(config, Item(c.item)), c.value) << "item " << c.item;
    EXPECT_EQ(ItemValueText(config, c.item), c.shown) << "item " << c.item << " value " << c.value;
  }
}

// Pins the record layout by offset and size. Item 1 is left out because its field is text.
TEST_F(ItemsTest, EachItemReachesItsOwnFieldOnly) {
  struct Case {
    int item;
    std::size_t offset;
    std::size_t size;
  } cases[] = {
      {2, 33, 1}, {3, 34, 1}, {4, 35, 1},  {5, 36, 1},  {6, 37, 1},  {7, 38, 1},
      {8, 39, 1}, {9, 32, 1}, {10, 40, 4}, {11, 44, 2}, {12, 46, 2}, {13, 48, 2},
  };
  for (const Case& c : cases) {
    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(&config);
    // Refilled for every case, so a stray write by one item shows up as a byte other than 0xAA.
    for (std::size_t i = 0; i < sizeof(LinkConfigRecord); ++i) block[i] = 0xAA;
    // Five distinct bytes, one more than the widest field holds, so the top 0x01 must always be
    // dropped.
    SetItemValue(config, Item(c.item), 0x0102030405LL);
    for (std::size_t i = 0; i < sizeof(LinkConfigRecord); ++i) {
      std::uint8_t expected = 0xAA;
      // Expects the lowest byte first, as on a little-endian machine: item 10 leaves 05 04 03 02
      // at offsets 40 to 43.
      if (i >= c.offset && i < c.offset + c.size) expected = static_cast<std::uint8_t>(0x05 - (i - c.offset));
      EXPECT_EQ(block[i], expected) << "item " << c.item << " byte " << i;
    }
  }
}

// Covers both ends: an empty name gives 32 blanks, and 30 characters leave one blank on either
// side.
TEST_F(ItemsTest, TheNameIsShownInThirtyTwoCells) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"", std::string(32, ' ')},
      {"An Unknown System", " An Unknown System" + std::string(14, ' ')},
      {std::string(30, 'z'), " " + std::string(30, 'z') + " "},
  };
  for (const Case& c : cases) {
    config.BbsName.Assign(c.name);
    EXPECT_EQ(ItemValueText(config, 1), c.shown);
  }
}

}  // namespace
}  // namespace tandem
