/*
 * Checks the settings text in both directions against whole 50-byte blocks. One known block and
 * its exact text serve as a pair: the first test compares them, and the refusal test edits the
 * text in one place at a time. Between these, several unusual blocks go out and come back, and a
 * hand-written text shows where each value lands. A change to the text format or the item order
 * has to be carried into the pair and into the line numbers of the expected errors.
 */
#include "config/settings_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tandem {
namespace {

// The block as bytes, to compare blocks whole.
std::string Bytes(const LinkConfigRecord& config) {
  // The explicit length keeps zero bytes, which would otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

// `bytes` must hold at least a whole record, as the copy takes sizeof config bytes without looking
// at the string's length.
LinkConfigRecord FromBytes(const std::string& bytes) {
  LinkConfigRecord config;
  std::memcpy(&config, bytes.data(), sizeof config);
  return config;
}

// The defaults of a program file as built: 11h, "An Unknown System", thirteen
// 00, the reserved 00, then 01 00 01 01 06 01 01 01, 01 00 00 00, 00 00,
// 0A 00, 1E 00.
const std::string kDefaults = std::string("\x11") + "An Unknown System" + std::string(13, '\0') +
                              std::string("\x00\x01\x00\x01\x01\x06\x01\x01\x01", 9) +
                              std::string("\x01\x00\x00\x00\x00\x00\x0A\x00\x1E\x00", 10);

// The text of kDefaults. AnsiStripping is stored inverted, so its 01 at byte 32 reads Off;
// two-byte numbers have the low byte first, so 0A 00 is 10 and 1E 00 is 30. The Unused row holds
// the 17 name characters, 13 zeros and the reserved zero: 31 bytes.
const std::string kDefaultsText =
    "# Tandem settings: tandem /config --import FILE saves them into a program file.\n"
    "BbsName = \"An Unknown System\"\n"
    "AnsiStripping = Off\n"
    "GabCodeSending = Off\n"
    "ShowBbsName = On\n"
    "SendingDelay = 6\n"
    "CheckingDelay = 1\n"
    "DirectText = On\n"
    "BbsCommands = On\n"
    "GiveTimeSlices = On\n"
    "ChannelNumber = 1\n"
    "MinimumSecurity = 0\n"
    "MaxNodes = 10\n"
    "CrashProtDelay = 30\n"
    "# The name's 30 places and the byte after them, as stored (the name's characters\n"
    "# replace the first places): kept so that the 50 bytes come back exactly.\n"
    "Unused = 41 6E 20 55 6E 6B 6E 6F 77 6E 20 53 79 73 74 65 6D 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";

// Compares the whole text, so the item order, the comment lines and the hexadecimal row are all
// held fixed.
TEST(SettingsText, WritesEveryItemInTheEditorsWords) {
  EXPECT_EQ(SettingsText(FromBytes(kDefaults)), kDefaultsText);
}

TEST(SettingsText, ReadsBackTheFiftyBytesExactly) {
  // Blocks the editor, a hand or an old build may leave: a saved name with
  // spaces behind it, quotes and code page 437 bytes in the name, every
  // value at the top of its range, a reserved byte that is not 0.
  std::string saved = kDefaults;
  // 1 length byte, 7 characters and 23 spaces make 31, so the block keeps its size and the
  // reserved byte its place.
  saved.replace(0, 31, std::string("\x07") + "Kestrel" + std::string(23, ' '));
  std::string odd = kDefaults;
  // The length 0Ah covers the ten bytes up to \x01. The twenty 99h behind them are not part of the
  // name and can come back only through the Unused row.
  odd.replace(0, 31, std::string("\x0A") + "A \"q\"\\ \x82\xFE\x01" + std::string(20, '\x99'));
  odd[31] = '\x5A';
  std::string top = kDefaults;
  // Low byte first: FF FF FF 7F is 2147483647, FF 7F is 32767, FF 00 is 255 and FF FF is 65535.
  // The count 18 is needed because the literal begins with a zero byte.
  top.replace(32, 18, std::string("\x00\x01\x00\x00\x0F\x05\x00\x00\xFF\xFF\xFF\x7F\xFF\x7F\xFF\x00\xFF\xFF", 18));
  std::string empty = kDefaults;
  // A name of length 0 is written as a pair of quotes with nothing between and must be taken back
  // as such.
  empty.replace(0, 31, std::string(31, '\0'));
  for (const std::string& block : {kDefaults, saved, odd, top, empty}) {
    ASSERT_EQ(block.size(), sizeof(LinkConfigRecord));
    std::string error;
    // Read over `top` rather than over the block itself, so that for the other blocks a byte the
    // text failed to set would show up with the wrong value.
    auto read = ReadSettingsText(SettingsText(FromBytes(block)), FromBytes(top), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(Bytes(*read), block);
  }
}

TEST(SettingsText, ValuesLandInTheirFieldsAndAMissingUnusedLeavesSpaces) {
  // Mixes forms the writer does not produce: a blank line, a CRLF end, no spaces around '=' and a
  // small "on".
  const std::string text =
      "# a hand-written file\n\n"
      "BbsName = \"Harbor\"\r\n"
      "AnsiStripping=on\n"
      "GabCodeSending = On\n"
      "ShowBbsName = Off\n"
      "SendingDelay = 15\n"
      "CheckingDelay = 0\n"
      "DirectText = Off\n"
      "BbsCommands = Off\n"
      "GiveTimeSlices = Off\n"
      "ChannelNumber = 2147483647\n"
      "MinimumSecurity = 32767\n"
      "MaxNodes = 255\n"
      "CrashProtDelay = 0\n";
  std::string base = kDefaults;
  base[31] = '\x33';  // the reserved byte stays as the program has it
  // 6 characters and 24 spaces fill the 30 places, so nothing of the base's longer name is left
  // behind "Harbor". In the bytes after 33h, AnsiStripping switched on gives 00 and GabCodeSending
  // switched on gives 01.
  const std::string expected = std::string("\x06") + "Harbor" + std::string(24, ' ') + "\x33" +
                               std::string("\x00\x01\x00\x00\x0F\x00\x00\x00\xFF\xFF\xFF\x7F\xFF\x7F\xFF\x00\x00\x00", 18);
  std::string error;
  auto read = ReadSettingsText(text, FromBytes(base), error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(Bytes(*read), expected);
}

TEST(SettingsText, RefusesWhatTheEditorCouldNotStore) {
  // Each case makes one edit to a text that is otherwise accepted, so the error can come only from
  // that edit. Bad name bytes are tried both as \xHH escapes and as a raw ESC.
  struct Case {
    // The first match is replaced. "00 00 00 00\n" includes the newline to reach the end of the
    // Unused row, where dropping one byte leaves 30.
    std::string from, to;  // replaced in the defaults' text
    std::string error;
  } cases[] = {
      {"MaxNodes = 10", "MaxNodes = 256", "line 13: MaxNodes must be a number from 0 to 255"},
      {"ChannelNumber = 1", "ChannelNumber = 99999999999", "line 11: ChannelNumber must be a number from 0 to 2147483647"},
      {"ChannelNumber = 1", "ChannelNumber = 2147483648", "line 11: ChannelNumber must be a number from 0 to 2147483647"},
      {"ChannelNumber = 1", "ChannelNumber = -1", "line 11: ChannelNumber must be a number from 0 to 2147483647"},
      {"ChannelNumber = 1", "ChannelNumber = $10", "line 11: ChannelNumber must be a number from 0 to 2147483647"},
      {"MinimumSecurity = 0", "MinimumSecurity = 32768", "line 12: MinimumSecurity must be a number from 0 to 32767"},
      {"SendingDelay = 6", "SendingDelay = 16", "line 6: SendingDelay must be a number from 0 to 15"},
      {"CheckingDelay = 1", "CheckingDelay = 6", "line 7: CheckingDelay must be a number from 0 to 5"},
      {"CrashProtDelay = 30", "CrashProtDelay = 65536", "line 14: CrashProtDelay must be a number from 0 to 65535"},
      {"AnsiStripping = Off", "AnsiStripping = 1", "line 3: AnsiStripping must be On or Off"},
      {"\"An Unknown System\"", "\"" + std::string(31, 'x') + "\"", "line 2: BbsName the name has 31 characters; at most 30"},
      {"\"An Unknown System\"", "An Unknown System", "line 2: BbsName the name must stand in double quotes"},
      {"\"An Unknown System\"", "\"A\\x0Db\"", "line 2: BbsName the name holds a byte the editor does not take (\\x0D)"},
      {"\"An Unknown System\"", "\"A\\x1Bb\"", "line 2: BbsName the name holds a byte the editor does not take (\\x1B)"},
      {"\"An Unknown System\"", "\"A\\x08b\"", "line 2: BbsName the name holds a byte the editor does not take (\\x08)"},
      {"\"An Unknown System\"", "\"A\\x00b\"", "line 2: BbsName the name holds a byte the editor does not take (\\x00)"},
      {"\"An Unknown System\"", "\"A\\xFFb\"", "line 2: BbsName the name holds a byte the editor does not take (\\xFF)"},
      {"\"An Unknown System\"", "\"A\x1B[2Jb\"", "line 2: BbsName the name holds a byte the editor does not take (\\x1B)"},
      {"\"An Unknown System\"", "\"A\\nb\"", "line 2: BbsName a backslash in the name must be followed by \\, \" or xHH"},
      {"MaxNodes = 10\n", "", "MaxNodes is missing"},
      {"MaxNodes = 10", "MaxNodes = 10\nMaxNodes = 10", "line 14: MaxNodes stands twice"},
      {"MaxNodes = 10", "MaxNodes = 10\nMaxNode = 10", "line 14: unknown name MaxNode"},
      {"MaxNodes = 10", "MaxNodes 10", "line 13: not a \"Name = value\" line"},
      {"00 00 00 00\n", "00 00 00\n", "line 17: Unused must be 31 bytes in hexadecimal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = kDefaultsText;
    std::size_t at = text.find(c.from);
    // Catches a case whose `from` no longer occurs in the text; replacing at npos would throw
    // instead.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    std::string error;
    EXPECT_FALSE(ReadSettingsText(text, FromBytes(kDefaults), error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tandem
