/*
 * Checks the answers to commands typed in a line, from the exact bytes sent to the tags and the
 * file calls behind them. The fixture feeds one line at a time to HandleRemoteCommands and returns
 * what reached the fossil. The tests set up nodes through Gab or Conference first, then look at
 * matching, the ends of the list, chunk breaks and the limits of the walk.
 */
#include "conference/remote_commands.h"

#include <gtest/gtest.h>

#include "support/link_node.h"

namespace tandem {
namespace {

class RemoteCommandsTest : public ::testing::Test {
 protected:
  std::string Answer(const char* line) {
    // Cleared first, so the result holds this line's answers alone, even when a test calls Answer
    // several times.
    node.machine.fossil.sent.clear();
    HandleRemoteCommands(node.view, line);
    return node.machine.fossil.sent;
  }
  testing::LinkNode node;
};

const char kHeader[] = "[Looking around Harbor BBS you see:]\r";
// The version and notice are written out here, so this text must change together with
// TANDEM_VERSION or kVersionNotice.
const char kVersion[] = "[ Tandem v2.00 - links GAB to another teleconference ]\r";

TEST_F(RemoteCommandsTest, WhoListsThePresentNodesButTheOwnAndVerNamesTheLink) {
  node.Conference();  // Alice on 1, Bob on 3, the link on 4
  struct {
    const char* line;
    std::string sent;
    std::vector<std::string> tags;
  } cases[] = {
      {"hello (gab:who)", std::string(kHeader) + "[Alice, Bob.]\r", {"-Who", "-Who"}},
      {"(GaB:WhO)", std::string(kHeader) + "[Alice, Bob.]\r", {"-Who", "-Who"}},
      {"(gab:ver) first, then (GAB:WHO)", std::string(kHeader) + "[Alice, Bob.]\r" + kVersion,
       {"-Who", "-Who", "-Ver"}},
      {"what is (gab:ver)?", kVersion, {"-Ver"}},
      {"(gab: who) (gabver)", "", {}},
  };
  for (const auto& c : cases) {
    // Drops the tags left by the setup, so the comparison below sees this case's alone.
    node.TakeTags();
    EXPECT_EQ(Answer(c.line), c.sent) << c.line;
    EXPECT_EQ(node.TakeTags(), c.tags) << c.line;
  }
}

// The link on node 4 is the one node joined, and the walk leaves it out, so the list stays empty.
TEST_F(RemoteCommandsTest, WithNobodyElsePresentTheListIsADot) {
  node.Gab({"init", "DIR"});
  node.Gab({"join", "DIR", "4", "ZEDLink v2.00"});
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[.]\r");
}

// "(gab:whom)" has no parenthesis right after "who", so it does not match. The empty log shows
// that the presence file is not even opened.
TEST_F(RemoteCommandsTest, ALineWithoutCommandsTouchesNoFile) {
  testing::SpyFiles spy;
  node.UseFiles(spy);
  EXPECT_EQ(Answer("nothing to see (gab:whom)"), "");
  EXPECT_EQ(spy.log, std::vector<std::string>{});
}

TEST_F(RemoteCommandsTest, ManyNodesComeInChunksEndingInACommaAndTheLastInADot) {
  // Nine handles of 30 characters on nodes 0 to 9 but the link's 4: each
  // name and ", " is 32 characters, so the seventh passes 220.
  auto handle = [](char c) { return std::string(30, c); };
  // MaxNodes and --nodes are both 10, so neither limit cuts the walk off before node 9.
  node.config.MaxNodes = 10;
  node.Gab({"init", "DIR", "--nodes", "10"});
  const int kNodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) node.Gab({"join", "DIR", std::to_string(kNodes[i]), handle(static_cast<char>('A' + i))});
  node.Gab({"join", "DIR", "4", "ZEDLink v2.00"});
  testing::SpyFiles spy;
  node.UseFiles(spy);

  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[" + handle('A') + ", " + handle('B') + ", " + handle('C') +
                                     ", " + handle('D') + ", " + handle('E') + ", " + handle('F') + ", " + handle('G') +
                                     ",]\r[" + handle('H') + ", " + handle('I') + ".]\r");
  // Each presence byte is read in a bracket of its own, the file open
  // throughout the walk.
  std::vector<std::string> walk = {"NODEIDX2.TCH open 1"};
  // Node 4 is in the expected walk too: its byte is read before the link's own number is left out.
  for (int i = 0; i < 10; ++i) {
    const std::string byte = std::to_string(i);
    walk.insert(walk.end(), {"NODEIDX2.TCH lock " + byte + "+1", "NODEIDX2.TCH seek " + byte, "NODEIDX2.TCH read",
                             "NODEIDX2.TCH unlock " + byte + "+1"});
  }
  walk.push_back("NODEIDX2.TCH close");
  EXPECT_EQ(spy.Of("NODEIDX2.TCH"), walk);
}

TEST_F(RemoteCommandsTest, AChunkBreaksOnlyOncePastTwoHundredAndTwentyCharacters) {
  // Six handles of 30 characters and one of 26 on nodes 0 to 7 but the
  // link's 4: with their ", " the seventh brings the list to exactly 220,
  // which is not past it; the eighth is.
  auto handle = [](char c, std::size_t length = 30) { return std::string(length, c); };
  node.config.MaxNodes = 10;
  node.Gab({"init", "DIR", "--nodes", "10"});
  const int kNodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i)
    node.Gab({"join", "DIR", std::to_string(kNodes[i]), handle(static_cast<char>('A' + i), i == 6 ? 26 : 30)});
  node.Gab({"join", "DIR", "4", "ZEDLink v2.00"});
  // 6 * 32 + 28 = 220 does not break the chunk; H brings it to 252 and does, still within the 255
  // characters a join keeps.
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[" + handle('A') + ", " + handle('B') + ", " + handle('C') +
                                     ", " + handle('D') + ", " + handle('E') + ", " + handle('F') + ", " +
                                     handle('G', 26) + ", " + handle('H') + ",]\r[" + handle('I') + ".]\r");
}

TEST_F(RemoteCommandsTest, TheWalkStopsAtMaxNodesAndAtTheEndOfThePresenceFile) {
  node.Conference();
  // Nodes 0 and 1 are walked, so Bob on 3 is not reached.
  node.config.MaxNodes = 2;
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[Alice.]\r");
  node.config.MaxNodes = 0;
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[.]\r");
  node.config.MaxNodes = 255;  // NODEIDX2.TCH holds 10 bytes
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[Alice, Bob.]\r");
}

}  // namespace
}  // namespace tandem
