/*
 * Maps a 1-based item number to a table row, and uses that row to read, write and format one field
 * of a LinkConfigRecord. ItemValue and SetItemValue know only the row's byte offset and size, so
 * one pair of functions serves fields of different widths. ItemValueText builds on ItemValue and
 * picks the layout from the row's shape. ReadItemNumber stands apart: it turns typed text into a
 * number and touches neither the table nor a record.
 */
#include "config/config_items.h"

#include <cstring>

#include "base/link_config.h"

namespace tandem {
namespace {

// Expands to two initializers, the offset and then the size, so it must stay in the place where
// ConfigItem declares those two members.
#define TANDEM_FIELD(name) offsetof(LinkConfigRecord, name), sizeof(LinkConfigRecord::name)

// Row order is the item number and must match ItemHelpTable; inserting or moving a row renumbers
// the items after it.
constexpr ConfigItem kItems[kItemCount] = {
    {"Your BBS Name:", TANDEM_FIELD(BbsName), ItemEdit::kText, ItemShape::kName, 30, 0, "", "BbsName"},
    {"Ansi Stripping:", TANDEM_FIELD(StripAnsi), ItemEdit::kFlip, ItemShape::kOnOff, 0, 1, "", "AnsiStripping"},
    {"GAB Code Sending: ", TANDEM_FIELD(StripGabCodes), ItemEdit::kFlip, ItemShape::kOnOffInverted, 0, 1, "", "GabCodeSending"},
    {"Show BBS Name:", TANDEM_FIELD(ShowBbsName), ItemEdit::kFlip, ItemShape::kOnOff, 0, 1, "", "ShowBbsName"},
    {"Sending Delay:", TANDEM_FIELD(SendDelay), ItemEdit::kStep, ItemShape::kWithUnit, 0, 15, "ms", "SendingDelay"},
    {"Checking Delay:", TANDEM_FIELD(CheckDelay), ItemEdit::kStep, ItemShape::kWithUnit, 0, 5, "s", "CheckingDelay"},
    {"Direct Text:", TANDEM_FIELD(DirectText), ItemEdit::kFlip, ItemShape::kOnOff, 0, 1, "", "DirectText"},
    {"BBS Commands:", TANDEM_FIELD(BbsCommands), ItemEdit::kFlip, ItemShape::kOnOff, 0, 1, "", "BbsCommands"},
    {"Give Time Slices:", TANDEM_FIELD(GiveTimeSlices), ItemEdit::kFlip, ItemShape::kOnOff, 0, 1, "", "GiveTimeSlices"},
    {"Channel Number:", TANDEM_FIELD(ChannelNumber), ItemEdit::kNumber, ItemShape::kRightAligned, 10, 2147483647, "", "ChannelNumber"},
    {"Minimum Security:", TANDEM_FIELD(MinSecurity), ItemEdit::kNumber, ItemShape::kRightAligned, 5, 32767, "", "MinimumSecurity"},
    {"MaxNodes Setting:", TANDEM_FIELD(MaxNodes), ItemEdit::kNumber, ItemShape::kRightAligned, 3, 255, "", "MaxNodes"},
    {"Crash Prot. Delay:", TANDEM_FIELD(CrashProtDelay), ItemEdit::kNone, ItemShape::kRightAligned, 5, 0, "", "CrashProtDelay"},
};

#undef TANDEM_FIELD

std::uint8_t* FieldBytes(LinkConfigRecord& config, const ConfigItem& item) {
  return reinterpret_cast<std::uint8_t*>(&config) + item.offset;
}
const std::uint8_t* FieldBytes(const LinkConfigRecord& config, const ConfigItem& item) {
  return reinterpret_cast<const std::uint8_t*>(&config) + item.offset;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

}  // namespace

const CountedString<70> ItemHelpTable[kItemCount] = {
    "The name of your BBS system",
    "Controls if incoming ANSI is stripped",
    "Whether or not GAB codes in outgoing text is stripped",
    "Controls if the BBS name is displayed in front of incoming text",
    "Delay between each character sent to the com port in milliseconds",
    "Delay between checking for incoming messages",
    "Whether or not users are allowed to use direct text",
    "Whether or not the linked BBS can send Tandem commands",
    "Whether or not time slices should be given to the operating system",
    "Channel number that Tandem will use, or 0 for global",
    "Minimum security need to see and use Tandem",
    "MaxNodes setting from GAB.CFG.  BOTH SETTINGS MUST BE THE SAME!",
    "Unused.  Be sure to set CrashProtDelay in GAB.CFG to 0!",
};

// Item 1 is kItems[0]. The index is not checked, so n must be 1 to kItemCount.
const ConfigItem& Item(int n) { return kItems[n - 1]; }

// One- and two-byte fields are zero-extended, so 0xFFFF reads as 65535, while the four-byte field
// keeps its sign. Not meant for the name item, whose field is text.
std::int64_t ItemValue(const LinkConfigRecord& config, const ConfigItem& item) {
  const std::uint8_t* bytes = FieldBytes(config, item);
  switch (item.size) {
    case 1:
      return bytes[0];
    case 2: {
      std::uint16_t value;
      // Copying the bytes avoids reading the record through a pointer of another type, which the
      // aliasing rules forbid.
      std::memcpy(&value, bytes, 2);
      return value;
    }
    default: {
      std::int32_t value;
      std::memcpy(&value, bytes, 4);
      return value;
    }
  }
}

// Keeps just the low bytes that fit the field: 256 stored in a one-byte field becomes 0. The row's
// `last` is not consulted, so range limits are up to the caller.
void SetItemValue(LinkConfigRecord& config, const ConfigItem& item, std::int64_t value) {
  std::uint8_t* bytes = FieldBytes(config, item);
  switch (item.size) {
    case 1:
      bytes[0] = static_cast<std::uint8_t>(value);
      break;
    case 2: {
      auto narrow = static_cast<std::uint16_t>(value);
      std::memcpy(bytes, &narrow, 2);
      break;
    }
    default: {
      auto narrow = static_cast<std::int32_t>(value);
      std::memcpy(bytes, &narrow, 4);
      break;
    }
  }
}

std::string ItemValueText(const LinkConfigRecord& config, int n) {
  const ConfigItem& item = Item(n);
  switch (item.shape) {
    case ItemShape::kName: {
      const auto& name = config.BbsName;
      // Fills the name out to 32 cells: 17 characters get 14 spaces after them. The subtraction
      // needs a length of at most 31.
      return " " + name.Str() + std::string(31 - name.Length(), ' ');
    }
    case ItemShape::kOnOff:
      return ItemValue(config, item) != 0 ? " On  " : " Off ";
    // The stored flag means codes are stripped, while the label speaks of sending them, hence the
    // swapped words.
    case ItemShape::kOnOffInverted:
      return ItemValue(config, item) != 0 ? " Off " : " On  ";
    case ItemShape::kWithUnit:
      return " " + Number(ItemValue(config, item)) + std::string(item.unit) + " ";
    case ItemShape::kRightAligned: {
      std::string digits = Number(ItemValue(config, item));
      std::size_t width = static_cast<std::size_t>(item.width);
      // Pads but never cuts, so a number longer than the width widens the cell: 1000 at width 3
      // gives " 1000 ".
      if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
      return " " + digits + " ";
    }
  }
  return {};
}

std::int64_t ReadItemNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Takes at most one sign; in "+-1" the second one reaches the digit loop and makes the result 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Catches text with no digits left, such as "", "-" or "$".
  if (i == text.size()) return 0;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the 64-bit product from overflowing however long the text
    // is.
    if (magnitude > 0xFFFFFFFFu) return 0;
  }
  // The negative limit is one higher, so "-2147483648" is accepted. Hexadecimal skips this test
  // because it may use all 32 bits.
  if (!hex && magnitude > (negative ? 2147483648u : 2147483647u)) return 0;
  // 32-bit arithmetic, as the field holds it: a hexadecimal pattern with the
  // top bit set reads as negative.
  auto pattern = static_cast<std::uint32_t>(magnitude);
  // Unsigned negation wraps by definition: "-$10" gives 0xFFFFFFF0, which reads as -16.
  if (negative) pattern = 0u - pattern;
  return static_cast<std::int32_t>(pattern);
}

}  // namespace tandem
