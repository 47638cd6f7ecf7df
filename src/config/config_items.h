// The 13 items of the configuration editor as one table: label, the field of
// settings record it edits, what Enter does and how the value is shown. The help
// texts of the bottom row are ItemHelpTable, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/link_config.h"
#include "base/text.h"

namespace tandem {

enum class ItemEdit {
  kText,    // the field editor on the name
  kFlip,    // 1 when it was 0, 0 otherwise
  kStep,    // the next value, 0 after `last`
  kNumber,  // number entry of `width` characters, 0 to `last`
  kNone,    // shown only
};

enum class ItemShape {
  kName,          // " ", the name, 31 - length spaces
  kOnOff,         // " On  " when set, " Off " when clear
  kOnOffInverted, // " Off " when set, " On  " when clear
  kWithUnit,      // " ", the number, the unit, " "
  kRightAligned,  // " ", the number right-aligned in `width` cells, " "
};

struct ConfigItem {
  std::string_view label;  // trailing blanks included
  std::size_t offset;      // of the field inside LinkConfigRecord
  std::size_t size;        // of the field in bytes
  ItemEdit edit;
  ItemShape shape;
  int width;               // number entry length and shown width
  std::int64_t last;       // highest value a step or a number entry allows
  std::string_view unit;
  std::string_view key;    // its name in an exported settings file
};

inline constexpr int kItemCount = 13;

// Item n, 1 to 13.
const ConfigItem& Item(int n);

// The help text of item n is ItemHelpTable[n - 1].
extern const CountedString<70> ItemHelpTable[kItemCount];

// The field of a number, flip or step item in `config`; the only signed
// field is the 4-byte channel number.
std::int64_t ItemValue(const LinkConfigRecord& config, const ConfigItem& item);
void SetItemValue(LinkConfigRecord& config, const ConfigItem& item, std::int64_t value);

// The value of item n as the editor shows it, from `config`.
std::string ItemValueText(const LinkConfigRecord& config, int n);

// Reads the text of a number field as a whole number: leading spaces
// skipped, an optional sign, then decimal digits, or '$' and hexadecimal
// digits (a 32-bit pattern). An empty text, one that does not read
// completely, or a decimal number above 2147483647 gives 0.
std::int64_t ReadItemNumber(std::string_view text);

}  // namespace tandem
