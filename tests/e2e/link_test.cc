// The real tandem on a pseudo-terminal console, linked to a pseudo-terminal
// line and a work directory played by gabsim: the screen as a terminal
// shows it, and the sysop keys that change settings for the run only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/version.h"
#include "platform/terminal/cp437.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/status_screen_rows.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

const std::string kBuild = TANDEM_BUILD_DIR;

std::u32string Utf32(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t value = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += value;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) platform::AppendUtf8(out, c);
  return out;
}

std::vector<std::string> Characters(const test::VtermScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(platform::Cp437ToUtf8(screen.Row(row)));
  return rows;
}

std::vector<std::string> Attributes(const test::VtermScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string letters;
    for (int column = 1; column <= 80; ++column) letters += screen_test::StatusLetter(screen.At(column, row).attribute);
    rows.push_back(letters);
  }
  return rows;
}

class LinkedTandem : public ::testing::Test {
 protected:
  LinkedTandem() {
    Gab({"init", dir.Path()});
    Gab({"join", dir.Path(), "1", "Alice", "--female"});
    Gab({"join", dir.Path(), "3", "Bob"});
    // A copy of its own, so the suppression list beside it is the test's.
    std::filesystem::copy_file(kBuild + "/tandem", program.Path() + "/tandem");
    program.Write("DONTSHOW.TXT", "Press any key\r\n");
  }
  std::string Gab(const std::vector<std::string>& arguments) {
    testing::ChildResult result = testing::RunChild(kBuild + "/gabsim", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
  test::PtyProcess::Options Options() {
    test::PtyProcess::Options options;
    options.argv = {program.Path() + "/tandem", "1", "Harbor BBS", dir.Path(), "4"};
    options.environment = {{"TANDEM_COM1", line.SlavePath()}, {"LANG", "C.UTF-8"}};
    return options;
  }
  // Feeds the screen until the activation line and its tag are shown.
  bool WaitForLink(test::PtyProcess& tandem, test::VtermScreen& screen) {
    return tandem.ReadUntil([&](std::string_view bytes) {
      screen.Feed(bytes);
      // The frame is drawn top to bottom: row 25's last cell comes last.
      return screen.Row(4).find("Activated") != std::string::npos && screen.Row(4).find("Sent") != std::string::npos &&
             screen.At(80, 25).attribute == 0x71;
    });
  }

  testing::ScratchDir dir, program;
  test::PtyPair line;
};

TEST_F(LinkedTandem, ShowsTheStatusScreenAsATerminalDrawsIt) {
  // The screen as first drawn, with the output window's text area cleared
  // to bright white on black and the activation line on its first row.
  std::vector<std::string> kCharacters = screen_test::StatusScreenCharacters();
  std::vector<std::string> kAttributes = screen_test::StatusScreenAttributes();
  std::u32string row4 = Utf32(kCharacters[3]);
  const std::u32string activated = U"[ Tandem v2.00 Activated ]";
  row4.replace(2, activated.size(), activated);
  row4.replace(72, 4, U"Sent");
  kCharacters[3] = Utf8(row4);
  for (int row = 4; row <= 18; ++row) kAttributes[row - 1].replace(2, 69, 69, 'o');
  kAttributes[3].replace(72, 4, 4, 'y');

  test::PtyProcess tandem(Options());
  test::VtermScreen screen;
  ASSERT_TRUE(WaitForLink(tandem, screen)) << tandem.Output();
  EXPECT_EQ(Characters(screen), kCharacters);
  EXPECT_EQ(Attributes(screen), kAttributes);
  EXPECT_TRUE(screen.AlternateScreen());

  // The four sysop keys flip their settings, on the screen and in memory
  // only: the program file is as it was after Tandem ends.
  const std::string programFile = testing::ReadFileBytes(program.Path() + "/tandem");
  tandem.Write("absd");
  const std::string kRow21 = "A)nsi Stripping is: On               B)BS Name Displaying is: Off         ";
  const std::string kRow22 = "S)end GAB codes: On                  D)irect Text is: Off                 ";
  EXPECT_TRUE(tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return screen.Row(21).substr(2, 74) == kRow21 && screen.Row(22).substr(2, 74) == kRow22;
  })) << screen.Row(21) << "\n" << screen.Row(22);
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(), 0);
  EXPECT_TRUE(testing::ReadFileBytes(program.Path() + "/tandem") == programFile) << "the program file changed";
}

// The sysop's files named in the environment: the suppression list, the
// traffic log (kept while the full screen is up) and the line's trace.
TEST_F(LinkedTandem, TakesItsListLogAndTraceFromTheEnvironment) {
  std::filesystem::create_directories(program.Path() + "/etc");
  program.Write("etc/lines.txt", "skip me\r\n");
  const std::string log = program.Path() + "/traffic.log";
  const std::string trace = program.Path() + "/line.trace";
  test::PtyProcess::Options options = Options();
  options.environment.push_back({"TANDEM_DONTSHOW", program.Path() + "/etc/lines.txt"});
  options.environment.push_back({"TANDEM_LOG", log});
  options.environment.push_back({"TANDEM_TRACE", trace});
  test::PtyProcess tandem(options);
  test::VtermScreen screen;
  ASSERT_TRUE(WaitForLink(tandem, screen)) << tandem.Output();
  auto shows = [&](const std::string& text, const char* tag) {
    return tandem.ReadUntil([&](std::string_view bytes) {
      screen.Feed(bytes);
      for (int row = 4; row <= 18; ++row)
        if (screen.Row(row).find(text) != std::string::npos && screen.Row(row).find(tag) != std::string::npos) return true;
      return false;
    });
  };
  line.Write("skip me\r\n");
  ASSERT_TRUE(shows("skip me", "Rcvd"));
  line.Write("caf\x82 ok\r\n");
  ASSERT_TRUE(shows("caf\x82 ok", "Brod"));
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(), 0);

  // Each log line: a time stamp, the tag and the text in UTF-8.
  std::vector<std::string> logged;
  const std::string text = testing::ReadFileBytes(log);
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string row = text.substr(at, end - at);
    EXPECT_EQ(row.substr(4, 1) + row.substr(7, 1) + row.substr(10, 1) + row.substr(13, 1) + row.substr(16, 1), "-- ::")
        << row;
    logged.push_back(row.substr(20));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"Sent [ Tandem " TANDEM_VERSION " Activated ]", "Rcvd skip me",
                                              "Brod caf\u00e9 ok", "Sent [ Tandem " TANDEM_VERSION " Deactivated ]"}));

  const std::string traced = testing::ReadFileBytes(trace);
  EXPECT_NE(traced.find(" < 0000  73 6b 69 70 20 6d 65 0d 0a "), std::string::npos) << traced;
  EXPECT_NE(traced.find("|skip me..|"), std::string::npos) << traced;
  EXPECT_NE(traced.find(" > 0000 "), std::string::npos) << traced;
}

}  // namespace
}  // namespace tandem
