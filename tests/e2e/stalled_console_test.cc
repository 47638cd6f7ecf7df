// The real tandem on a pseudo-terminal console that nobody reads (a stalled
// ssh session, Scroll Lock), against the same run on a console that is
// read: GAB's posts all reach the line, and SIGTERM ends the link the same
// way, exit 0, the node released.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "support/link_setup.h"
#include "support/pty_process.h"

namespace tandem {
namespace {

using test::PtyProcess;

constexpr int kPosts = 300;
// One bound for the end on either console: the link's own leaving steps
// take a little over a second.
constexpr int kEndMs = 8000;

std::string PostText(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "post %03d of %d", n, kPosts);
  return text;
}

struct Console {
  const char* id;
  bool read;
};
void PrintTo(const Console& c, std::ostream* out) { *out << c.id; }

class OnEachConsole : public ::testing::TestWithParam<Console> {};

TEST_P(OnEachConsole, EveryPostReachesTheLineAndSigtermEndsTheLink) {
  const bool read = GetParam().read;
  test::LinkSetup link;
  PtyProcess::Options options;
  options.argv = link.Argv();
  options.environment = link.Env();
  PtyProcess tandem(options);
  // Reads what the console has now, on the console that is read.
  auto look = [&] {
    if (read) tandem.ReadUntil([](std::string_view) { return false; }, 1);
  };
  ASSERT_TRUE(link.line.ReceiveUntil(test::kActivated));
  for (int n = 1; n <= kPosts; ++n) {
    link.gab.Gab({"post", "DIR", "1", "1", PostText(n), "--to", "4"});
    look();
    link.line.ReceiveFor(1);
  }
  ASSERT_TRUE(link.line.ReceiveUntil(PostText(kPosts))) << link.line.Received().size() << " bytes on the line";
  const std::string& line = link.line.Received();
  std::size_t at = 0;
  for (int n = 1; n <= kPosts; ++n) {
    const std::string text = PostText(n);
    EXPECT_EQ(test::Occurrences(line, text), 1u) << text;
    const std::size_t found = line.find(text);
    EXPECT_GE(found, at) << text << " in order";
    at = found;
  }

  tandem.Signal(SIGTERM);
  EXPECT_EQ(read ? tandem.WaitForExit(kEndMs) : tandem.WaitForExitUnread(kEndMs), 0);
  EXPECT_EQ(link.gab.Presence(4), 0) << "the node is released";
  link.line.ReceiveFor(50);
  EXPECT_EQ(test::Occurrences(link.line.Received(), test::kDeactivated), 1u);
}

INSTANTIATE_TEST_SUITE_P(StalledConsole, OnEachConsole,
                         ::testing::Values(Console{"ConsoleRead", true}, Console{"ConsoleNeverRead", false}),
                         [](const ::testing::TestParamInfo<Console>& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace tandem
