// Runs `scripts/demo` as a sysop would, on a pseudo-terminal of 80 x 25 with
// TERM=xterm-256color, reads the screen back through libvterm, and checks
// that the live link shows itself and that ESC ends the demo cleanly: exit
// code 0, no process of it left, its temporary directory gone, and the
// terminal's settings as they were.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

// The processes of a session that still run (zombies count as gone).
std::vector<pid_t> SessionMembers(pid_t session) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &sid) != 4) continue;
    if (sid == session && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

// The settings of a terminal nobody has touched yet, which the demo's
// terminal had when it started.
termios FreshTerminalModes() {
  int master = -1, slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Demo, ShowsALiveLinkAndEscEndsItCleanly) {
  testing::ScratchDir tmp;
  test::PtyProcess::Options options;
  options.argv = {"/bin/bash", TANDEM_SOURCE_DIR "/scripts/demo", TANDEM_BUILD_DIR};
  options.environment = {{"TMPDIR", tmp.Path()}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  test::PtyProcess demo(options);
  test::VtermScreen screen;

  // The output window: text in columns 3 to 71, tags in 73 to 76, rows 4 to
  // 18. Lines scroll away, so what was seen is remembered.
  std::set<std::string> tags;
  bool coloured = false;
  bool shown = demo.ReadUntil(
      [&](std::string_view bytes) {
        screen.Feed(bytes);
        if (!screen.AlternateScreen()) return false;
        for (int row = 4; row <= 18; ++row) {
          tags.insert(screen.Row(row).substr(72, 4));
          for (int column = 3; column <= 71; ++column) {
            platform::Cell cell = screen.At(column, row);
            // A character in a colour that a received line set: neither the
            // window's bright white nor a terminal's default grey.
            if (cell.character != ' ' && cell.attribute != 0x0F && cell.attribute != 0x07) coloured = true;
          }
        }
        return tags.count("Brod") && tags.count("Sent") && tags.count("-Who") && coloured;
      },
      20000);
  EXPECT_TRUE(shown) << "tags seen: " << ::testing::PrintToString(tags) << (coloured ? ", colours" : ", no colours");

  demo.Write("\x1b");
  std::optional<int> code = demo.WaitForExit(20000);
  ASSERT_TRUE(code) << "the demo did not end after ESC";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(SessionMembers(demo.Pid()), std::vector<pid_t>{});
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  EXPECT_TRUE(SameModes(demo.Modes(), FreshTerminalModes()));
}

TEST(Demo, BannerFitsAndCtrlCEndsWithAShortLine) {
  testing::ScratchDir tmp;
  test::PtyProcess::Options options;
  options.argv = {"/bin/bash", TANDEM_SOURCE_DIR "/scripts/demo", TANDEM_BUILD_DIR};
  options.environment = {{"TMPDIR", tmp.Path()}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  test::PtyProcess demo(options);
  test::VtermScreen screen;
  ASSERT_TRUE(demo.ReadUntil(
      [&](std::string_view bytes) {
        screen.Feed(bytes);
        return screen.AlternateScreen() && screen.Row(4).find("Activated") != std::string::npos;
      },
      20000));
  // The banner is the first line, and one row of an 80-column terminal.
  const std::string& out = demo.Output();
  const std::string banner = out.substr(0, out.find("\r\n"));
  EXPECT_TRUE(banner.starts_with("Tandem demo: ")) << banner;
  EXPECT_LE(banner.size(), 80u) << banner;

  demo.Write("\x03");
  std::optional<int> code = demo.WaitForExit(20000);
  ASSERT_TRUE(code) << "the demo did not end after Ctrl-C";
  EXPECT_EQ(*code, 255);
  EXPECT_NE(demo.Output().find("demo: stopped at once with Ctrl-C.\r\n"), std::string::npos);
  EXPECT_EQ(SessionMembers(demo.Pid()), std::vector<pid_t>{});
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

// make demo builds the four programs the demo runs and nothing else (no
// tests, no benchmarks), its words into a log.
TEST(Demo, MakeDemoBuildsOnlyWhatTheDemoRuns) {
  testing::ChildResult plan = testing::RunChild(
      "/bin/sh", {"-c", "cd \"$0\" && exec make -n demo BUILD=\"$1\"", TANDEM_SOURCE_DIR, TANDEM_BUILD_DIR});
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::vector<std::string> builds;
  std::istringstream lines(plan.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("cmake --build") != std::string::npos) builds.push_back(line);
  ASSERT_EQ(builds.size(), 1u) << plan.out;
  EXPECT_NE(builds[0].find(" --target tandem gabsim farbbs gabusers >" TANDEM_BUILD_DIR "/demo-build.log 2>&1"),
            std::string::npos)
      << builds[0];
}

}  // namespace
}  // namespace tandem
