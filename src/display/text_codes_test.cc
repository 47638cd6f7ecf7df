#include "display/text_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace tandem {
namespace {

// ESC written as \x1B; "\x1B" "[" keeps the escape from eating hex digits.
TEST(TextCodes, RemoveAnsiSequences) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"\x1B[1;33mHello \x1B[0m", "Hello"},
      {"\x1B[?25h", "25h"},                       // '?' is the final character
      {"\x1B" "c", ""},                           // ESC and a letter: two characters
      {"\x1B\x1B[0m", "[0m"},                     // the second ESC ends the first
      {"abc \x1B[1;3", "abc"},                    // unfinished: runs to the end
      {"\x1B[0m  \x1B[1m \x1B[K  ", ""},          // only sequences and spaces
      {"  lead and trail   ", "  lead and trail"},
      {"tab\t", "tab\t"},                         // only spaces are trimmed
      {"a\x1B", "a"},                             // a lone ESC at the end
      {"a\x1B[", "a"},
      {"x\x1B[12;40H y", "x y"},
      {"\x1B b", "b"},                            // a space is a final character
      {"\x1B[=5h!", "5h!"},                       // so is '='
      {"\x1B" "0123[;;mok", "ok"},                // the run takes digits, ';' and '['
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveAnsiSequences(Text(c.input)), c.expected) << c.input;
  }
}

TEST(TextCodes, RemoveStringsAndQueriesKeepsColoursAndDropsWhatAnswersOrWrites) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text", "hello there  ", "hello there  "},
      {"colours and moves stay", "\x1b[1;31mred\x1b[0m \x1b[2J\x1b[10;5H\x1b[K", "\x1b[1;31mred\x1b[0m \x1b[2J\x1b[10;5H\x1b[K"},
      {"a title ended by BEL", "a\x1b]2;evil\x07" "b", "ab"},
      {"a clipboard write ended by ST", "a\x1b]52;c;aGk=\x1b\\b", "ab"},
      {"a string the line ends inside", "a\x1b]0;no end", "a"},
      {"DCS, SOS, PM and APC strings", "1\x1bP$qm\x1b\\2\x1bXs\x1b\\3\x1b^p\x1b\\4\x1b_a\x07", "1234"},
      {"cursor position report", "x\x1b[6ny", "xy"},
      {"status reports and device attributes", "\x1b[5n\x1b[?6n\x1b[c\x1b[>0c\x1b[=c.", "."},
      {"window reports and moves", "\x1b[21t\x1b[3;0;0t\x1b[x.", "."},
      {"DECRQM", "\x1b[?25$p.", "."},
      {"DECID", "\x1bZ.", "."},
      {"a query with a control inside", "\x1b[6\bn.", "."},
      {"a CSI the line ends inside", "ok\x1b[6", "ok"},
      {"an ESC the line ends with", "ok\x1b", "ok"},
      {"an ESC joined to what follows a removed string", "\x1b\x1b]x\x07]2;t\x07.", "."},
      {"a cancelled CSI stays as it came", "\x1b[6\x18n", "\x1b[6\x18n"},
      {"other escapes stay", "\x1b(B\x1b" "7\x1b" "8", "\x1b(B\x1b" "7\x1b" "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoveStringsAndQueries(Text(c.in)).View(), c.out);
  }
}

TEST(TextCodes, RemoveGabCodes) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"^p^INOTE:^A^n  Hi", "NOTE:  Hi"},
      {"^^0FOFF^^0C", "0FOFF0C"},
      {"-- Direct Text is ^^0FOFF^^0C --", "-- Direct Text is 0FOFF0C --"},
      {"abc^", "abc"},
      {"a^^^b", "a"},
      {"^", ""},
      {"text ^A ", "text"},   // the trailing space goes after the code
      {"  x", "  x"},
      {"^\x1B" "A", "A"},      // the code character may be anything
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveGabCodes(Text(c.input)), c.expected) << c.input;
  }
}

TEST(TextCodes, FromCStringStopsAtTheNulAndTheFieldWidth) {
  struct Case {
    std::string field;  // the field's bytes, its width is their number
    std::string expected;
  } cases[] = {
      {std::string("\0abc", 4), ""},
      {std::string("Ann\0xyz", 7), "Ann"},
      {std::string("abcd", 4), "abc"},  // no NUL: width - 1 characters
      {std::string(31, 'n'), std::string(30, 'n')},
      {std::string(256, 't'), std::string(255, 't')},
  };
  for (const Case& c : cases) {
    Text text = FromCString(reinterpret_cast<const std::uint8_t*>(c.field.data()), c.field.size());
    EXPECT_EQ(text, c.expected) << c.field.size();
  }
}

TEST(TextCodes, DropFirstChar) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {{"abc", "bc"}, {"a", ""}, {std::string(255, 'z'), std::string(254, 'z')}};
  for (const Case& c : cases) EXPECT_EQ(DropFirstChar(Text(c.input)), c.expected) << c.input;
}

TEST(TextCodes, FiveDigitText) {
  struct Case {
    std::int16_t n;
    std::string expected;
  } cases[] = {{0, "00000"},     {5, "00005"},     {9, "00009"},     {10, "00010"},
               {255, "00255"},   {999, "00999"},   {1000, "01000"},  {9999, "09999"},
               {10000, "10000"}, {12345, "12345"}, {32767, "32767"}, {-5, "0000-5"}, {-32768, "0000-32768"}};
  for (const Case& c : cases) EXPECT_EQ(FiveDigitText(c.n), c.expected) << c.n;
}

TEST(TextCodes, Spaces) {
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(255), std::string(255, ' '));
}

TEST(TextCodes, UpperCaseTurnsOnlyAToZ) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"/config", "/CONFIG"},
      {"/CoNfIg", "/CONFIG"},
      {"\x84" "abc\xE4z", "\x84" "ABC\xE4Z"},  // bytes above 127 stay
      {"`az{@", "`AZ{@"},                       // the neighbours of 'a' and 'z' stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCase(Text(c.input)), c.expected) << c.input;
}

}  // namespace
}  // namespace tandem
