/*
 * Turns the 50-byte settings record into editable text and back. Writing walks the item table in
 * order, formats each value by its item's shape, then dumps bytes 1 to 31 in hexadecimal. Reading
 * first sorts the rows into known items and raw bytes, then checks that no item is missing, and
 * only then fills a copy of the base record, raw bytes before values. Writer and reader choose by
 * the same item shapes, so a change to one shape's wording has to be made on both sides.
 */
#include "config/settings_text.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "config/config_items.h"

namespace tandem {
namespace {

// The name's 30 places and the reserved byte after them: bytes 1 to 31.
constexpr std::string_view kUnusedKey = "Unused";
// Byte 0, the name's length, is not in the dump: assigning the BbsName value sets it again.
constexpr std::size_t kUnusedOffset = 1;
constexpr std::size_t kUnusedSize = 31;

constexpr char kHex[] = "0123456789ABCDEF";

// Two digits for every byte, zeros included: 0x0A gives "0A", 0xFE gives "FE".
std::string Hex(std::uint8_t byte) { return {kHex[byte >> 4], kHex[byte & 15]}; }

// -1 marks a character that is no hex digit, so callers test for it before they combine two
// digits. Small letters are taken too, though Hex writes capitals.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name as a quoted text: printable ASCII as itself, '"' and '\' escaped,
// every other byte as \xHH.
std::string Quoted(std::string_view bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up compare as 128 to 255 even where char is signed.
    auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      // The two-digit width lets a name character such as 'A' follow the escape without being read
      // as part of it.
      text += "\\x" + Hex(byte);
    }
  }
  return text + "\"";
}

// The bytes the field editor lets the sysop type into the name.
bool TypeableInName(std::uint8_t byte) { return byte >= 1 && byte <= 254 && byte != 8 && byte != 13 && byte != 27; }

// Undoes Quoted, then checks the decoded bytes, so a raw control byte and its \xHH form are
// refused alike. Without a result, `why` holds the reason.
std::optional<std::string> Unquoted(std::string_view text, std::string& why) {
  // The length test is needed because a lone quote mark is both the first and the last character.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    why = "the name must stand in double quotes";
    return std::nullopt;
  }
  text = text.substr(1, text.size() - 2);
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      why = "a double quote inside the name must be written \\\"";
      return std::nullopt;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    // The bounds are tested before each look ahead. In "abc\" the closing quote is already cut
    // off, so the backslash stands last and is refused.
    if (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      bytes += text[++i];
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      // \x82 gives 8 * 16 + 2 = 130, one byte of the name.
      bytes += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      why = "a backslash in the name must be followed by \\, \" or xHH";
      return std::nullopt;
    }
  }
  for (char c : bytes) {
    if (!TypeableInName(static_cast<std::uint8_t>(c))) {
      why = "the name holds a byte the editor does not take (\\x" + Hex(static_cast<std::uint8_t>(c)) + ")";
      return std::nullopt;
    }
  }
  // Decoded bytes are counted, not typed characters: \x82 takes one of the 30 places, not four.
  if (bytes.size() > CountedString<30>::kCapacity) {
    why = "the name has " + std::to_string(bytes.size()) + " characters; at most 30";
    return std::nullopt;
  }
  return bytes;
}

// Digits only, so a sign or "$10" is refused. Ten digits at most keep the sum far inside 64 bits;
// 2147483648 therefore passes here and is left to the caller's range check, while an eleven-digit
// number stops here.
std::optional<std::int64_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Folds ASCII letters only, whatever the locale. It serves the On/Off values; item names must
// match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The highest value the item takes: the editor's range, or the whole field
// for the one it only shows.
std::int64_t Highest(const ConfigItem& item) {
  // A two-byte field gives (1 << 16) - 1 = 65535. The 64-bit 1 keeps the shift for a four-byte
  // field from overflowing.
  return item.edit == ItemEdit::kNone ? (std::int64_t{1} << (8 * item.size)) - 1 : item.last;
}

// Stores one item's value; false with `why` when the editor would not give it.
bool SetFromText(LinkConfigRecord& config, const ConfigItem& item, std::string_view value, std::string& why) {
  switch (item.shape) {
    case ItemShape::kName: {
      std::optional<std::string> name = Unquoted(value, why);
      // Unquoted has already filled in `why`.
      if (!name) return false;
      // The name's characters over the place's old bytes, as the editor does.
      config.BbsName.Assign(*name);
      return true;
    }
    case ItemShape::kOnOff:
    case ItemShape::kOnOffInverted: {
      bool on = SameWord(value, "On");
      if (!on && !SameWord(value, "Off")) {
        why = "must be On or Off";
        return false;
      }
      // For an inverted item On is stored as 0 and Off as 1.
      bool set = item.shape == ItemShape::kOnOff ? on : !on;
      SetItemValue(config, item, set ? 1 : 0);
      return true;
    }
    case ItemShape::kWithUnit:
    case ItemShape::kRightAligned: {
      std::optional<std::int64_t> number = Decimal(value);
      // Only the top needs a check, since Decimal cannot return a negative number.
      if (!number || *number > Highest(item)) {
        why = "must be a number from 0 to " + std::to_string(Highest(item));
        return false;
      }
      SetItemValue(config, item, *number);
      return true;
    }
  }
  return false;
}

// The counterpart of SetFromText: what is written here for a shape must be text that function
// takes for the same shape.
std::string ValueText(const LinkConfigRecord& config, const ConfigItem& item) {
  switch (item.shape) {
    case ItemShape::kName:
      return Quoted(config.BbsName.View());
    case ItemShape::kOnOff:
      return ItemValue(config, item) != 0 ? "On" : "Off";
    case ItemShape::kOnOffInverted:
      return ItemValue(config, item) != 0 ? "Off" : "On";
    case ItemShape::kWithUnit:
    case ItemShape::kRightAligned:
      return std::to_string(ItemValue(config, item));
  }
  return {};
}

// The '\r' goes only from the end, which lets files with CRLF line ends read like others. Spaces
// inside a quoted name are kept, as the quotes shield them. The result is a view into the same
// characters, not a copy.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Spaces may stand between pairs but not inside one: "416E" is two bytes, "4 1" is refused. Empty
// text gives an empty list, so the caller has to check the count.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    i += 2;
  }
  return bytes;
}

}  // namespace

std::string SettingsText(const LinkConfigRecord& config) {
  std::string text = "# Tandem settings: tandem /config --import FILE saves them into a program file.\n";
  // Items are numbered from 1, so the last one is kItemCount itself.
  for (int n = 1; n <= kItemCount; ++n) {
    const ConfigItem& item = Item(n);
    text += std::string(item.key) + " = " + ValueText(config, item) + "\n";
  }
  text += "# The name's 30 places and the byte after them, as stored (the name's characters\n";
  text += "# replace the first places): kept so that the 50 bytes come back exactly.\n";
  text += std::string(kUnusedKey) + " =";
  // The record is read by raw position, so the dump depends on its exact byte layout.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&config);
  for (std::size_t i = 0; i < kUnusedSize; ++i) text += " " + Hex(bytes[kUnusedOffset + i]);
  return text + "\n";
}

// `base` is never changed, and a fault at any point discards the half-filled copy. Faults in a row
// carry its line number; a missing item has none to give.
std::optional<LinkConfigRecord> ReadSettingsText(std::string_view text, const LinkConfigRecord& base,
                                                 std::string& error) {
  LinkConfigRecord config = base;
  std::optional<std::vector<std::uint8_t>> unused;
  // The values are views into the caller's text, which must outlive this call's use of them;
  // lineOf runs parallel to this list.
  std::vector<std::pair<const ConfigItem*, std::string_view>> values;
  std::vector<int> lineOf;
  std::set<std::string_view> seen;
  int line = 0;
  // Its nullopt converts to the function's return type, so a fault can be set and returned in one
  // statement.
  auto fault = [&](int at, const std::string& why) {
    error = "line " + std::to_string(at) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    // Blank and comment lines count too, so the number matches what a text editor shows.
    ++line;
    std::size_t end = text.find('\n');
    std::string_view row = Trimmed(text.substr(0, end));
    // The last line may lack its newline: `end` is then npos, the row was the whole rest, and the
    // loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (row.empty() || row.front() == '#') continue;
    // The first '=' splits the row, so a name may itself contain one.
    std::size_t equals = row.find('=');
    if (equals == std::string_view::npos) return fault(line, "not a \"Name = value\" line");
    std::string_view key = Trimmed(row.substr(0, equals));
    std::string_view value = Trimmed(row.substr(equals + 1));
    if (!seen.insert(key).second) return fault(line, std::string(key) + " stands twice");
    if (key == kUnusedKey) {
      unused = HexBytes(value);
      if (!unused || unused->size() != kUnusedSize)
        return fault(line, "Unused must be " + std::to_string(kUnusedSize) + " bytes in hexadecimal");
      continue;
    }
    const ConfigItem* item = nullptr;
    for (int n = 1; n <= kItemCount; ++n) {
      if (Item(n).key == key) item = &Item(n);
    }
    if (item == nullptr) return fault(line, "unknown name " + std::string(key));
    values.emplace_back(item, value);
    lineOf.push_back(line);
  }
  // Unused is not in the item table, so leaving it out is no fault here.
  for (int n = 1; n <= kItemCount; ++n) {
    if (seen.count(Item(n).key) == 0) {
      error = std::string(Item(n).key) + " is missing";
      return std::nullopt;
    }
  }
  // Unused first, so that the name's characters land over it.
  auto* bytes = reinterpret_cast<std::uint8_t*>(&config);
  // Given bytes replace all 31. Without them only the 30 name places become spaces, and byte 31
  // keeps its value from `base`.
  if (unused) {
    std::memcpy(bytes + kUnusedOffset, unused->data(), kUnusedSize);
  } else {
    // The editor leaves spaces after the name.
    std::memset(bytes + kUnusedOffset, ' ', CountedString<30>::kCapacity);
  }
  // Values are set in file order, so the first bad one in the file is the one reported.
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string why;
    if (!SetFromText(config, *values[i].first, values[i].second, why))
      return fault(lineOf[i], std::string(values[i].first->key) + " " + why);
  }
  return config;
}

}  // namespace tandem
