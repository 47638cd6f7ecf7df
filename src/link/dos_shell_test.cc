/*
 * Tests the shell run against a fake machine that records runs, environments, console text and
 * display calls, plus one test that starts a real bash. FillScreen sets up a recognisable screen
 * with its own window, cursor and attribute, so that a cell or setting not put back shows up. What
 * holds while the shell runs is captured in the runner's hook; what holds afterwards is checked
 * once RunDosShell has returned.
 */
#include "link/dos_shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <map>

#include "platform/fake_machine.h"
#include "support/child_process.h"
#include "platform/terminal/text_screen.h"
#include "support/screen_rows.h"

namespace tandem {
namespace {

using platform::Screen;

const std::string kBlankRow(80, ' ');

// A screen whose every cell differs from its neighbours, as the status
// screen leaves it inside the output window, with the window, attribute and
// cursor HandleSysopKey would have.
void FillScreen() {
  platform::TextScreen& screen = Screen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Row 1, column 1 gets character 0x20 + 81 = 0x71 and attribute 8. The character stays
      // between 32 and 231, so the cast to a byte loses nothing.
      screen.Put(column, row,
                 {static_cast<std::uint8_t>(0x20 + (row * 80 + column) % 200),
                  static_cast<std::uint8_t>((row * 7 + column) % 256)});
    }
  }
  // RestoresTheScreenCellForCell expects these same window, cursor and attribute values; change
  // them together.
  screen.SetWindow(3, 4, 71, 18);
  screen.GotoXY(5, 6);
  screen.SetTextAttr(0x1F);
}

TEST(DosShell, RunsComspecElseShellElseBinSh) {
  struct Case {
    const char* comspec;  // nullptr: not set
    const char* shell;
    const char* runs;
  } cases[] = {
      {"/bin/bash", "/bin/zsh", "/bin/bash"},
      {nullptr, "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
      {"", "/bin/zsh", "/bin/zsh"},
      {"", "", "/bin/sh"},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that variables and recorded runs do not carry over.
    platform::FakeMachine machine;
    if (c.comspec) machine.environment.variables["COMSPEC"] = c.comspec;
    if (c.shell) machine.environment.variables["SHELL"] = c.shell;
    RunDosShell();
    EXPECT_EQ(machine.runner.runs, std::vector<std::string>{c.runs});
    // A list holding one environment: the shell ran once and got exactly the entries of
    // ShellEnvironment.
    EXPECT_EQ(machine.runner.environments, std::vector<std::vector<std::string>>{ShellEnvironment()});
  }
}

// The return line says "Type EXIT": the shell's environment makes a real bash
// take EXIT (with its status) as well as exit; without it bash knows no EXIT.
TEST(DosShell, BashTakesExitInCapitals) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  std::map<std::string, std::string> withExit;
  // Splits at the first '=', giving the name BASH_FUNC_EXIT%% and the function's text as its
  // value.
  for (const std::string& entry : ShellEnvironment())
    withExit[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  struct Case {
    bool given;
    const char* typed;
    int exitCode;
  } cases[] = {
      {true, "EXIT", 0}, {true, "EXIT 4", 4}, {true, "exit 5", 5}, {false, "EXIT 4", 9},  // not found, goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::ChildOptions options;
    if (c.given) options.environment = withExit;
    // The trailing "exit 9" shows whether the typed command ended the shell. With the function,
    // "EXIT 4; exit 9" stops at 4; without it bash finds no such command, goes on and ends with 9.
    // The two "no" options keep the user's startup files from defining anything.
    testing::ChildResult result =
        testing::RunChild("/bin/bash", {"--norc", "--noprofile", "-i", "-c", std::string(c.typed) + "; exit 9"}, options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  }
}

TEST(DosShell, ShowsTheReturnLineOnTheNormalScreenWhileTheShellRuns) {
  platform::FakeMachine machine;
  FillScreen();
  machine.display.EnterFullScreen();
  const screen_test::Region whole{1, 1, 80, 25};
  std::vector<std::string> characters, attributes;
  // Starts as true, so the check below fails if the hook never runs.
  bool fullScreenDuring = true;
  std::string consoleDuring;
  // Copies the state while the shell is running; after RunDosShell returns, the old image is back
  // and the cleared screen can no longer be seen.
  machine.runner.during = [&] {
    characters = screen_test::Characters(Screen(), whole);
    attributes = screen_test::Attributes(Screen(), whole, {{'g', 0x07}});
    fullScreenDuring = machine.display.InFullScreen();
    consoleDuring = machine.console.out;
  };
  RunDosShell();
  std::vector<std::string> expected(25, kBlankRow);
  // The second row, since a line break is written first. The text has 32 characters and 48 blanks
  // fill the row to 80.
  expected[1] = "Type EXIT to return to Tandem..." + std::string(48, ' ');
  EXPECT_EQ(characters, expected);
  EXPECT_EQ(attributes, std::vector<std::string>(25, std::string(80, 'g')));
  EXPECT_FALSE(fullScreenDuring);
  EXPECT_EQ(consoleDuring, "\nType EXIT to return to Tandem...\n");
}

TEST(DosShell, RestoresTheScreenCellForCellAndRepaintsItWhetherTheShellStartedOrNot) {
  for (bool starts : {true, false}) {
    platform::FakeMachine machine;
    // With false the shell cannot be started, and the screen must come back just the same.
    machine.runner.starts = starts;
    FillScreen();
    const platform::ScreenImage before = Screen().Save();
    machine.display.EnterFullScreen();
    RunDosShell();
    const platform::ScreenImage after = Screen().Save();
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i;
    EXPECT_EQ(Screen().CurrentWindow(), (platform::Window{3, 4, 71, 18}));
    EXPECT_EQ(Screen().WhereX(), 5);
    EXPECT_EQ(Screen().WhereY(), 6);
    EXPECT_EQ(Screen().TextAttr(), 0x1F);
    EXPECT_EQ(machine.display.left, 1);
    EXPECT_EQ(machine.display.invalidated, 1);
    EXPECT_TRUE(machine.display.InFullScreen());
    // Once by the test itself and once on the way back from the shell.
    EXPECT_EQ(machine.display.entered, 2);
    EXPECT_GE(machine.display.presented, 1);
    // Nothing reports the outcome: the console holds the return line only.
    EXPECT_EQ(machine.console.out, "\nType EXIT to return to Tandem...\n") << starts;
    EXPECT_EQ(machine.console.err, "") << starts;
    EXPECT_EQ(machine.runner.runs.size(), 1u);
  }
}

TEST(DosShell, WithoutTheFullScreenTheShellDoesNotEnterIt) {
  platform::FakeMachine machine;  // standard output is no terminal
  // The full screen was not on at the start, so RunDosShell must neither leave nor enter it, yet
  // the shell still runs and the return line still reaches the console.
  machine.display.available = false;
  RunDosShell();
  EXPECT_EQ(machine.runner.runs.size(), 1u);
  EXPECT_FALSE(machine.display.InFullScreen());
  EXPECT_EQ(machine.display.entered, 0);
  EXPECT_EQ(machine.console.out, "\nType EXIT to return to Tandem...\n");
}

}  // namespace
}  // namespace tandem
