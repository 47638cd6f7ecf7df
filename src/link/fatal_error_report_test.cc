/*
 * Checks the descriptions and the printed report of run-time errors. The expected texts are
 * spelled out here in full, so a changed table entry or layout makes a test fail. Most reports go
 * to a fake machine's console; the last test installs a console alone to cover the case without a
 * display.
 */
#include "link/fatal_error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_machine.h"
#include "platform/terminal/console_fake.h"

namespace tandem {
namespace {

TEST(FatalErrorReport, DescribesTheListedNumbersAndCallsEveryOtherUnknown) {
  struct Case {
    int number;
    std::string description;
  } cases[] = {
      // the first and the last of each group, and one between
      {1, "Invalid function number."},
      {12, "Invalid file access code."},
      {18, "No More Files."},
      {100, "Disk read error."},
      {106, "Invalid numeric format."},
      {150, "Disk is write-protected."},
      {155, "Bad drive request structure length."},
      {162, "Hardware failure."},
      {200, "Division by zero."},
      {216, "General Protection fault."},
      // numbers not listed: the gaps inside a group, and those around each
      {0, "Unknown Error!"},
      {7, "Unknown Error!"},
      {14, "Unknown Error!"},
      {19, "Unknown Error!"},
      {99, "Unknown Error!"},
      {107, "Unknown Error!"},
      {149, "Unknown Error!"},
      {163, "Unknown Error!"},
      {199, "Unknown Error!"},
      {217, "Unknown Error!"},
      {255, "Unknown Error!"},
      {-1, "Unknown Error!"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTimeErrorDescription(c.number), c.description) << c.number;
  // Every number of the four groups that is not a gap has a text of its own.
  for (int number = 0; number <= 300; ++number) {
    // The ranges repeat the table's groups with their gaps, so adding or removing a number means
    // changing this condition as well. Running to 300 also covers the numbers beyond the last
    // entry.
    const bool listed = (number >= 1 && number <= 6) || (number >= 15 && number <= 18) || number == 12 ||
                        (number >= 100 && number <= 106) || (number >= 150 && number <= 162) ||
                        (number >= 200 && number <= 216);
    EXPECT_EQ(std::string(RunTimeErrorDescription(number)) != "Unknown Error!", listed) << number;
  }
}

// Includes the line break, unlike the constant of the same name in the code under test.
const char kRule[] = "------------------------------------------------\n";

TEST(FatalErrorReport, PrintsTheFiveLinesAndGivesExitCodeThree) {
  struct Case {
    int number;
    ErrorLocation location;
    std::string expected;
  } cases[] = {
      {2, {0, 1234},
       std::string(kRule) + "Tandem Fatal Run-Time Error #2\nDescription: File not found.\nAddress = 0:1234\n" + kRule},
      {19, {3, 65535},
       std::string(kRule) + "Tandem Fatal Run-Time Error #19\nDescription: Unknown Error!\nAddress = 3:65535\n" + kRule},
      {216, {65535, 0},
       std::string(kRule) + "Tandem Fatal Run-Time Error #216\nDescription: General Protection fault.\n"
                            "Address = 65535:0\n" + kRule},
  };
  // Number 19 is not in the table, yet it must print a full report and give 3. Segment and offset
  // are both tried at 65535 and at 0.
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    EXPECT_EQ(FatalErrorReport(RunTimeError(c.number, c.location)), 3);
    EXPECT_EQ(machine.console.out, c.expected);
    EXPECT_EQ(machine.display.left, 0) << "not in full screen: nothing to leave";
  }
}

TEST(FatalErrorReport, LeavesTheFullScreenBeforeTheReport) {
  platform::FakeMachine machine;
  machine.display.EnterFullScreen();
  // The empty braces give a default location; this test looks at the display and the description,
  // not at the address.
  FatalErrorReport(RunTimeError(5, {}));
  EXPECT_FALSE(machine.display.InFullScreen());
  EXPECT_EQ(machine.display.left, 1);
  EXPECT_NE(machine.console.out.find("Description: File access denied.\n"), std::string::npos);
}

TEST(FatalErrorReport, NeedsNoDisplay) {
  platform::FakeConsole console;
  // Only the console is set. The earlier services are put back afterwards, since the installed
  // pointer would otherwise outlive this local console.
  platform::Services previous = platform::Install({.console = &console});
  FatalErrorReport(RunTimeError(100, {1, 2}));
  platform::Install(previous);
  EXPECT_EQ(console.out, std::string(kRule) +
                             "Tandem Fatal Run-Time Error #100\nDescription: Disk read error.\nAddress = 1:2\n" + kRule);
}

}  // namespace
}  // namespace tandem
