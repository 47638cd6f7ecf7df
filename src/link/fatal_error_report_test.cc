#include "link/fatal_error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_machine.h"
#include "platform/terminal/console_fake.h"

namespace tandem {
namespace {

TEST(FatalErrorReport, EveryNumberOfTheTableHasItsDescription) {
  struct Case {
    int number;
    std::string description;
  } cases[] = {
      {1, "Invalid function number."},
      {2, "File not found."},
      {3, "Path not found."},
      {4, "Too many open files."},
      {5, "File access denied."},
      {6, "Invalid file handle."},
      {12, "Invalid file access code."},
      {15, "Invalid drive number."},
      {16, "Cannot remove current directory."},
      {17, "Cannot rename across drives."},
      {18, "No More Files."},
      {100, "Disk read error."},
      {101, "Disk write error."},
      {102, "File not assigned."},
      {103, "File not open."},
      {104, "File not open for input."},
      {105, "File not open for output."},
      {106, "Invalid numeric format."},
      {150, "Disk is write-protected."},
      {151, "Unknown unit."},
      {152, "Drive not ready."},
      {153, "Unknown command."},
      {154, "CRC error in data."},
      {155, "Bad drive request structure length."},
      {156, "Disk seek error."},
      {157, "Unknown media type."},
      {158, "Sector not found."},
      {159, "Printer out of paper."},
      {160, "Device write fault."},
      {161, "Device read fault."},
      {162, "Hardware failure."},
      {200, "Division by zero."},
      {201, "Range check error."},
      {202, "Stack overflow error."},
      {203, "Heap overflow error."},
      {204, "Invalid pointer operation."},
      {205, "Floating point overflow."},
      {206, "Floating point underflow."},
      {207, "Invalid floating point operation."},
      {208, "Overlay manager not installed."},
      {209, "Overlay file read error."},
      {210, "Object not initialized."},
      {211, "Call to abstract method."},
      {212, "Stream registration error."},
      {213, "Collection index out of range."},
      {214, "Collection overflow error."},
      {215, "Arithmetic overflow error."},
      {216, "General Protection fault."},
      // every number not listed
      {0, "Unknown Error!"},
      {7, "Unknown Error!"},
      {11, "Unknown Error!"},
      {19, "Unknown Error!"},
      {33, "Unknown Error!"},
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
  EXPECT_EQ(kRunTimeErrorTextCount, 48u);
}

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
  FatalErrorReport(RunTimeError(5, {}));
  EXPECT_FALSE(machine.display.InFullScreen());
  EXPECT_EQ(machine.display.left, 1);
  EXPECT_NE(machine.console.out.find("Description: File access denied.\n"), std::string::npos);
}

TEST(FatalErrorReport, NeedsNoDisplay) {
  platform::FakeConsole console;
  platform::Services previous = platform::Install({.console = &console});
  FatalErrorReport(RunTimeError(100, {1, 2}));
  platform::Install(previous);
  EXPECT_EQ(console.out, std::string(kRule) +
                             "Tandem Fatal Run-Time Error #100\nDescription: Disk read error.\nAddress = 1:2\n" + kRule);
}

}  // namespace
}  // namespace tandem
