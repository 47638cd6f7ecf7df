/*
 * Drives the log through the output window on a fake machine, with real files in a scratch
 * directory. Each test names the file in the fake environment before calling Open, since the
 * variable is read there and not again for later lines. ShowLine then produces the text that is
 * compared with the file and the fake console.
 */
#include "display/traffic_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "display/output_window.h"
#include "support/output_window_log.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;

// The last value, 50, appears in no expected line: the log's stamp ends at the seconds.
constexpr platform::DosDateTime kTime{2026, 4, 1, 21, 15, 2, 50};

// Lines shown into the status screen's empty log, as the relay loop shows them,
// with TANDEM_LOG naming a file.
class TrafficLogTest : public testing::OutputWindowTest {
 protected:
  // The log is closed while its directory still exists; dir goes only when the fixture is
  // destroyed, after TearDown.
  void TearDown() override {
    window.Log().Close();
    OutputWindowTest::TearDown();
  }
  ScratchDir dir;
};

TEST_F(TrafficLogTest, TakesEveryLineAlsoUnderTheFullScreenAndFollowsARotation) {
  const std::string log = dir.Write("traffic.log", "yesterday\n");
  machine.environment.variables["TANDEM_LOG"] = log;
  machine.clock.now = kTime;
  window.Log().Open();
  window.ShowLine(Text("Hello \x82"), "Brod");
  // The closing carriage return must not reach the log, where "\n" alone ends a line.
  window.ShowLine(Text("[Alice waves.]\r"), "Sent");
  EXPECT_EQ(ReadFileBytes(log),
            "yesterday\n"
            "2026-04-01 21:15:02 Brod Hello \u00e9\n"
            "2026-04-01 21:15:02 Sent [Alice waves.]\n");
  EXPECT_EQ(machine.console.out, "") << "the full screen is up: no console log";

  // logrotate moves the file away and sends SIGUSR1: the next line starts a new file.
  ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
  // A rename leaves the open file attached to its data, so this line lands in the ".1" file.
  window.ShowLine(Text("still the old file"), "Rcvd");
  // raise returns only after the handler has run, so the next line already meets the request.
  std::raise(SIGUSR1);
  window.ShowLine(Text("a new file"), "Rcvd");
  EXPECT_EQ(ReadFileBytes(log + ".1"),
            "yesterday\n"
            "2026-04-01 21:15:02 Brod Hello \u00e9\n"
            "2026-04-01 21:15:02 Sent [Alice waves.]\n"
            "2026-04-01 21:15:02 Rcvd still the old file\n");
  EXPECT_EQ(ReadFileBytes(log), "2026-04-01 21:15:02 Rcvd a new file\n");
}

TEST_F(TrafficLogTest, WithoutATerminalTheConsoleAndTheFileGetTheSameLine) {
  machine.environment.variables["TANDEM_LOG"] = dir / "new.log";
  machine.display.available = false;
  machine.clock.now = kTime;
  window.Log().Open();
  window.ShowLine(Text("\xda\xc4\xbf"), "Line");
  EXPECT_EQ(machine.console.out, "2026-04-01 21:15:02 Line \u250c\u2500\u2510\n");
  EXPECT_EQ(ReadFileBytes(dir / "new.log"), machine.console.out);
}

TEST_F(TrafficLogTest, AFileThatCannotBeOpenedIsSaidAndTheLinesStillShow) {
  machine.environment.variables["TANDEM_LOG"] = dir / "missing/traffic.log";
  machine.display.available = false;
  window.Log().Open();
  EXPECT_EQ(machine.console.err, "TANDEM_LOG " + (dir / "missing/traffic.log") + ": No such file or directory\n");
  window.ShowLine(Text("shown"), "Rcvd");
  // This test sets no clock, so the stamp is the fake's starting time.
  EXPECT_EQ(machine.console.out, "1980-01-01 00:00:00 Rcvd shown\n");
}

}  // namespace
}  // namespace tandem
